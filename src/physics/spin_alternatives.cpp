/*
 * Turns the way RIPL-3 assigned a level's spin and parity into a weighted list of spin-parity
 * candidates for the Monte Carlo, and judges whether a nucleus is deformed. spin_alternatives is
 * the entry point: flag 'n' takes weights from spin_distribution, flag 'c' parses the ENSDF string
 * through ensdf_jpi_values and spin_value, and both go through the same filter and normalise step.
 * nucleus_deformed reads only the network's settings and levels and shares no state with the rest.
 */
#include "physics/spin_alternatives.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

namespace isorates {

namespace {

// True when the fractional part of j matches the wanted kind: 3.5 passes with half_integer true, 3
// passes with false.
bool same_kind(double j, bool half_integer) { return (std::fmod(j, 1.0) != 0) == half_integer; }

// A spin as ENSDF writes it: "3", "7/2".
bool spin_value(std::string_view text, double& j) {
    // Accepts a non-negative integer, or a numerator over exactly 2: "7/2" gives 3.5. "7/4", "-1",
    // an empty text and any trailing characters fail, because from_chars must consume the whole
    // numerator.
    const std::size_t slash = text.find('/');
    int numerator = 0;
    const std::string_view whole = slash == std::string_view::npos ? text : text.substr(0, slash);
    auto [end, error] = std::from_chars(whole.data(), whole.data() + whole.size(), numerator);
    if (error != std::errc() || end != whole.data() + whole.size() || numerator < 0) return false;
    if (slash == std::string_view::npos) {
        j = numerator;
        return true;
    }
    if (text.substr(slash + 1) != "2") return false;
    j = numerator / 2.0;
    return true;
}

// Parity 0 means unknown, so the spin is listed once for each parity, each with weight 1 until it
// is normalised.
void add_both_parities(std::vector<jpi_alternative>& list, double j, double parity) {
    if (parity != 0) {
        list.push_back({j, parity, 1});
    } else {
        list.push_back({j, 1, 1});
        list.push_back({j, -1, 1});
    }
}

// Divides each weight by the total; an empty list passes through unchanged.
void normalise(std::vector<jpi_alternative>& list) {
    double sum = 0;
    for (const jpi_alternative& a : list) sum += a.probability;
    for (jpi_alternative& a : list) a.probability /= sum;
}

}  // namespace

double ripl_spin_cutoff(int mass_number) { return 0.83 * std::pow(static_cast<double>(mass_number), 0.26); }

std::vector<jpi_alternative> spin_distribution(int mass_number, bool half_integer) {
    const double sigma = ripl_spin_cutoff(mass_number);
    const double two_sigma2 = 2 * sigma * sigma;
    std::vector<jpi_alternative> list;
    double largest = 0;
    // Each weight is compared with the running maximum, so the loop stops once the tail falls
    // below 1e-12 of the peak, and j < 200 caps it. For A = 27, sigma is about 1.96 and J = 0
    // weighs about 0.97 before normalising. Parity is +1 here and is split later.
    for (double j = half_integer ? 0.5 : 0.0; j < 200; j += 1) {
        const double w = (2 * j + 1) * std::exp(-(j + 0.5) * (j + 0.5) / two_sigma2);
        largest = std::fmax(largest, w);
        if (w < 1e-12 * largest) break;
        list.push_back({j, 1, w});
    }
    normalise(list);
    return list;
}

std::vector<jpi_alternative> ensdf_jpi_values(std::string_view jpi) {
    // Words and signs: parentheses, blanks and the modifiers of a tentative value set aside.
    std::string text;
    for (char c : jpi)
        if (c != '(' && c != ')' && c != '[' && c != ']' && !std::isspace(static_cast<unsigned char>(c)))
            text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "TO" between two spins is a range, as ':' is (copied rather than replaced in place: GCC 12
    // warns falsely of overlapping copies in std::string::replace).
    std::string ranges;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Each "TO" becomes ':' and its second letter is skipped, so "1TO3" (blanks already gone)
        // reads as "1:3".
        if (text.compare(i, 2, "TO") == 0) {
            ranges += ':';
            ++i;
        } else {
            ranges += text[i];
        }
    }
    text = std::move(ranges);
    // Items separated by ',' or '&'; each a spin or range with an optional parity.
    struct item {
        double low = 0, high = 0, parity = 0;
    };
    std::vector<item> items;
    std::size_t start = 0;
    // The bound is <=, so an empty string or a trailing separator yields an empty word. That word
    // fails spin_value and empties the whole result, as "?" does.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(",&", start);
        if (end == std::string::npos) end = text.size();
        std::string_view word(text.data() + start, end - start);
        item it;
        if (!word.empty() && (word.back() == '+' || word.back() == '-')) {
            it.parity = word.back() == '+' ? 1 : -1;
            word.remove_suffix(1);
        }
        const std::size_t colon = word.find(':');
        const bool ok = colon == std::string_view::npos
                            ? spin_value(word, it.low) && ((it.high = it.low), true)
                            : spin_value(word.substr(0, colon), it.low) && spin_value(word.substr(colon + 1), it.high);
        // A reversed range, or one whose ends differ by a half-integer such as "1:3/2", rejects
        // the entire string.
        if (!ok || it.high < it.low || std::fmod(it.high - it.low, 1.0) != 0) return {};
        items.push_back(it);
        start = end + 1;
    }
    // A parity covers the values before it that have none: "5/2,7/2-" is 5/2- or 7/2-.
    double following = 0;
    // Walking backwards carries each parity to the earlier unmarked items. Items after the last
    // given parity keep 0 and later get both parities.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (it->parity != 0)
            following = it->parity;
        else
            it->parity = following;
    }
    std::vector<jpi_alternative> list;
    for (const item& it : items)
        for (double j = it.low; j <= it.high; j += 1) add_both_parities(list, j, it.parity);
    return list;
}

std::vector<jpi_alternative> spin_alternatives(char flag, std::string_view jpi, double j, double p, int mass_number,
                                               double k_min) {
    const bool half_integer = std::fmod(j, 1.0) != 0;
    std::vector<jpi_alternative> candidates;
    if (flag == 'n') {
        for (const jpi_alternative& a : spin_distribution(mass_number, half_integer)) {
            // The distribution gives spin only, so each weight is halved between the two parities.
            candidates.push_back({a.j, 1, a.probability / 2});
            candidates.push_back({a.j, -1, a.probability / 2});
        }
    } else if (flag == 'c') {
        candidates = ensdf_jpi_values(jpi);
        // Example: "(3/2)-" with j = 1.5 yields one value, so 1/2, 3/2 and 5/2 are tried instead.
        // All take the scheme's parity p, and each ends at probability 1/3.
        if (candidates.size() < 2) {
            const bool parity_given = !candidates.empty() && candidates.front().parity != 0;
            candidates.clear();
            for (double d : {-1.0, 0.0, 1.0})
                if (j + d >= 0) add_both_parities(candidates, j + d, parity_given ? p : 0);
        }
    }
    std::vector<jpi_alternative> kept;
    for (const jpi_alternative& a : candidates)
        if (same_kind(a.j, half_integer) && !(a.j < k_min) && a.probability > 0) kept.push_back(a);
    if (kept.empty()) return {{j, p, 1}};
    normalise(kept);
    return kept;
}

bool nucleus_deformed(const decay_network& network) {
    const estimate_settings& e = network.estimates;
    if (e.deformed >= 0) return e.deformed == 1;
    for (double k : e.k)
        if (!std::isnan(k)) return true;
    if (network.z % 2 != 0 || network.n % 2 != 0) return false;
    // The lowest 2+ and 4+ levels whose spins are firm (not drawn by RIPL-3).
    double e2 = NAN, e4 = NAN;
    for (int i = 2; i <= network.number_levels; ++i) {
        const std::size_t ii = static_cast<std::size_t>(i);
        // A level beyond the flag table counts as 'u' and is treated as firm.
        const char flag = ii < network.spin_flag.size() ? network.spin_flag[ii] : 'u';
        if (flag == 'n' || flag == 'c' || !(network.p_level(i) > 0)) continue;
        if (network.j_level(i) == 2 && std::isnan(e2)) e2 = network.e_level(i);
        if (network.j_level(i) == 4 && std::isnan(e4)) e4 = network.e_level(i);
    }
    // With no firm 4+ level, e4 stays NaN and the test fails. A rotor's 10/3 passes; a vibrator's
    // 2 does not.
    return e2 > 0 && e4 / e2 > 3;
}

}  // namespace isorates
