#include "input/structure_file.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

#include "input/weisskopf.hpp"
#include "textio/run_outcome.hpp"
#include "textio/input_file.hpp"
#include "textio/printf_text.hpp"
#include "textio/record_reader.hpp"
#include "textio/text_lines.hpp"
#include "platform/counter_rng.hpp"

namespace isorates {

namespace {

std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        const std::size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool to_number(std::string_view text, double& value) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// A K as written: "3", "7/2" or "3.5".
bool to_k(std::string_view text, double& value) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return to_number(text, value);
    double numerator = 0;
    if (text.substr(slash + 1) != "2" || !to_number(text.substr(0, slash), numerator)) return false;
    value = numerator / 2;
    return true;
}

// The widest range of a chosen rate, as a power of ten either way (see check_range).
constexpr double max_log10_rate = 150;

// The farthest a standard normal draw of the Monte Carlo goes: the quantile of the generator's
// smallest and largest uniforms (about 8.2 sigma).
double largest_normal_draw() {
    return std::fmax(-normal_quantile(open_unit_interval(0, 0)),
                     normal_quantile(open_unit_interval(0xffffffffu, 0xffffffffu)));
}

// A number as the file may have written it, for a message.
std::string number_word(double value) { return printf_text("%g", value); }

// A rate of 10^log10_rate /s for a message, also where the double would overflow or underflow.
std::string rate_word(double log10_rate) {
    return std::fabs(log10_rate) < 300 ? printf_text("%.3g /s", std::pow(10.0, log10_rate))
                                       : printf_text("1e%+.0f /s", log10_rate);
}

class structure_reader {
public:
    structure_reader(model_state& state, std::string_view source) : state_(state), source_(source) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw run_failed(printf_text("%s, line %ld: %s", source_.c_str(), line_, what.c_str()));
    }

    void record(long line, const std::vector<std::string_view>& w, std::string_view comment) {
        line_ = line;
        const std::string keyword(w[0]);
        if (keyword == "f_nu") {
            expect(w, 2, "f_nu VALUE");
            double f = 0;
            if (!to_number(w[1], f) || f < 1) fail("f_nu \"" + std::string(w[1]) + "\": give a number of 1 or more");
            if (f_nu_line_ > 0) fail(printf_text("f_nu is given again (first on line %ld); keep one", f_nu_line_));
            f_nu_line_ = line;
            state_.estimates.hindrance_base = f;
        } else if (keyword == "K") {
            expect(w, 3, "K LEVEL_ID K");
            const int level = level_of(w[1]);
            double k = 0;
            if (!to_k(w[2], k) || k < 0 || std::fmod(2 * k, 1.0) != 0)
                fail("K \"" + std::string(w[2]) + "\": give 0, 1/2, 1, 3/2, ...");
            const double j = state_.j_level(level);
            if (k > j || std::fmod(j - k, 1.0) != 0)
                fail(
                    printf_text("K = %g of level %s does not fit its spin J = %g (K <= J, both integer or both "
                                "half-integer)",
                                k, std::string(w[1]).c_str(), j));
            double& slot = state_.estimates.k[static_cast<std::size_t>(level)];
            if (!std::isnan(slot)) fail("the K of level " + std::string(w[1]) + " is given twice; keep one");
            slot = k;
        } else if (keyword == "strength" || keyword == "half-life") {
            if (w.size() != 4 && w.size() != 5)
                fail(printf_text("expected 4 or 5 values, found %zu: write %s FROM_LEVEL_ID TO_LEVEL_ID %s [FACTOR]",
                                 w.size(), keyword.c_str(), keyword == "strength" ? "W.U." : "SECONDS"));
            const int from = level_of(w[1]), to = level_of(w[2]);
            if (!(state_.e_level(from) > state_.e_level(to)))
                fail("level " + std::string(w[1]) + " is not above level " + std::string(w[2]) +
                     ": give the upper level first");
            double value = 0;
            if (!to_number(w[3], value) || !(value > 0)) fail("\"" + std::string(w[3]) + "\": give a number above 0");
            if (state_.transition(from, to) != 0)
                fail("the level scheme gives the branching of " + std::string(w[1]) + " -> " + std::string(w[2]) +
                     ": a chosen value replaces estimates only; remove this record or the scheme's branching");
            if (keyword == "strength" && lowest_order(from, to) == 0)
                fail("levels " + std::string(w[1]) + " and " + std::string(w[2]) +
                     " have no single-photon multipole to give a strength in W.u. of; give a half-life instead");
            double factor = 0;
            if (w.size() == 5 && (!to_number(w[4], factor) || !(factor >= 1)))
                fail("uncertainty factor \"" + std::string(w[4]) +
                     "\": give the 1-sigma factor, a number of 1 or more (3: within a factor of 3)");
            check_range(keyword == "strength" ? std::log10(value) + std::log10(strength_unit(from, to))
                                              : std::log10(ln2) - std::log10(value),
                        factor,
                        keyword == "strength" ? "strength " + number_word(value) + " W.u."
                                              : "partial half-life " + number_word(value) + " s");
            chosen_link link;
            (keyword == "strength" ? link.weisskopf_units : link.partial_half_life) = value;
            link.uncertainty_factor = factor;
            link.where = printf_text("%s, line %ld", source_.c_str(), line);
            const auto [it, inserted] = state_.estimates.chosen.emplace(std::make_pair(from, to), link);
            if (!inserted)
                fail("the link " + std::string(w[1]) + " -> " + std::string(w[2]) + " is already given on " +
                     it->second.where + "; keep one");
        } else if (keyword == "spin") {
            pin_spin(w, comment);
        } else if (keyword == "deformed") {
            expect(w, 2, "deformed yes|no");
            if (w[1] != "yes" && w[1] != "no") fail("deformed \"" + std::string(w[1]) + "\": write yes or no");
            if (deformed_line_ > 0)
                fail(printf_text("deformed is given again (first on line %ld); keep one", deformed_line_));
            deformed_line_ = line;
            state_.estimates.deformed = w[1] == "yes" ? 1 : 0;
        } else {
            fail("unknown record \"" + keyword +
                 "\"; records are f_nu, K, spin, deformed, strength and half-life ('#' starts a "
                 "comment)");
        }
    }

private:
    // "spin LEVEL_ID J PARITY # source": the level's spin and parity as known from the source
    // named, replacing the scheme's; the Monte Carlo then keeps them whatever RIPL-3's flag.
    void pin_spin(const std::vector<std::string_view>& w, std::string_view comment) {
        expect(w, 4, "spin LEVEL_ID J PARITY  # source");
        const int level = level_of(w[1]);
        double j = 0, parity = 0;
        if (!to_k(w[2], j) || j < 0 || std::fmod(2 * j, 1.0) != 0)
            fail("spin \"" + std::string(w[2]) + "\": give 0, 1/2, 1, 3/2, ...");
        if (std::fmod(j - state_.j_level(level), 1.0) != 0)
            fail(
                printf_text("spin %g of level %s is not of the kind of its scheme spin %g (integer or half-integer "
                            "by the mass number)",
                            j, std::string(w[1]).c_str(), state_.j_level(level)));
        if (w[3] == "+" || w[3] == "+1" || w[3] == "1")
            parity = 1;
        else if (w[3] == "-" || w[3] == "-1")
            parity = -1;
        else
            fail("parity \"" + std::string(w[3]) + "\": give + or - (or 1 or -1)");
        std::size_t first = comment.find_first_not_of(" \t\r");
        if (first == std::string_view::npos)
            fail("the spin of level " + std::string(w[1]) +
                 " is pinned without its source: name it after '#' (an ENSDF evaluation, a paper)");
        std::vector<char>& pinned = state_.estimates.spin_pinned;
        pinned.resize(static_cast<std::size_t>(std::max(0, state_.number_levels)) + 1, 0);
        if (pinned[static_cast<std::size_t>(level)] != 0)
            fail("the spin of level " + std::string(w[1]) + " is pinned twice; keep one");
        const double k = state_.estimates.k_of(level);
        if (!std::isnan(k) && k > j)
            fail(printf_text("spin %g of level %s is below its K = %g given before: K <= J", j,
                             std::string(w[1]).c_str(), k));
        pinned[static_cast<std::size_t>(level)] = 1;
        state_.j_level(level) = j;
        state_.p_level(level) = parity;
        state_.g_level(level) = 2 * j + 1;
    }

    void expect(const std::vector<std::string_view>& w, std::size_t n, const std::string& form) const {
        if (w.size() != n) fail(printf_text("expected %zu values, found %zu: write %s", n, w.size(), form.c_str()));
    }

    int level_of(std::string_view id_text) const {
        int id = -1;
        auto [end, error] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
        if (error != std::errc() || end != id_text.data() + id_text.size() || id < 0 ||
            static_cast<std::size_t>(id) >= state_.internal_level_id.size() ||
            state_.internal_level_id[static_cast<std::size_t>(id)] < 1)
            fail("level ID \"" + std::string(id_text) + "\" is not a level of " + state_.decay_file +
                 "; give the ID of the level record");
        return state_.internal_level_id[static_cast<std::size_t>(id)];
    }

    // The rate of 1 W.u. of the pair, at the multipole the completion takes (Weisskopf's estimate).
    double strength_unit(int from, int to) const {
        const lowest_multipole_of_pair multipole = lowest_multipole(state_, from, to);
        const double energy_mev = (state_.e_level(from) - state_.e_level(to)) / 1000.0;
        return weisskopf_rate(state_.a, energy_mev, multipole.order, multipole.electric);
    }

    // A chosen rate of 10^log10_rate /s, and the rates the Monte Carlo may draw from it with the
    // 1-sigma factor (0: exact), must lie within the range the rate arithmetic holds: the tables
    // multiply and divide rates two at a time, with weights and thermal factors, and beyond about
    // 1e154 /s a product overflows to infinity (the tables and percentiles become NaN), while a
    // rate below 1e-308 /s is 0 and the chosen link vanishes. The range is kept symmetric, with a
    // margin for the weights. No gamma rate of a nucleus comes near either end.
    void check_range(double log10_rate, double factor, const std::string& given) const {
        if (!(std::fabs(log10_rate) <= max_log10_rate))
            fail(
                printf_text("the %s gives this link a rate of %s: give a value whose rate lies between "
                            "1e-%.0f and 1e%.0f /s (beyond, products of rates overflow or vanish in double "
                            "precision, and the tables become NaN or lose the link)",
                            given.c_str(), rate_word(log10_rate).c_str(), max_log10_rate, max_log10_rate));
        if (factor > 1) {
            const double reach = largest_normal_draw() * std::log10(factor);
            if (!(std::fabs(log10_rate) + reach <= max_log10_rate))
                fail(
                    printf_text("with the uncertainty factor %s the Monte Carlo draws the rate of this link "
                                "(%s) up to %.3g sigma away, as far as %s: give a factor that keeps the drawn "
                                "rates between 1e-%.0f and 1e%.0f /s (beyond, products of rates overflow or vanish "
                                "in double precision, and the percentiles become NaN)",
                                number_word(factor).c_str(), rate_word(log10_rate).c_str(), largest_normal_draw(),
                                rate_word(log10_rate >= 0 ? log10_rate + reach : log10_rate - reach).c_str(),
                                max_log10_rate, max_log10_rate));
        }
    }

    // The lowest multipole of the pair as the completion takes it (0: none).
    int lowest_order(int from, int to) const {
        double d = std::fabs(state_.j_level(from) - state_.j_level(to));
        if (d == 0 && state_.lowest_multipole && state_.j_level(from) > 0) d = 1;
        return std::fmod(d, 1.0) == 0 ? static_cast<int>(std::fmin(d, 1e6)) : 0;
    }

    model_state& state_;
    std::string source_;
    long line_ = 0;
    long f_nu_line_ = 0;
    long deformed_line_ = 0;
};

}  // namespace

void read_structure(model_state& state, std::string_view source, std::string_view content) {
    state.estimates.k.assign(static_cast<std::size_t>(std::max(0, state.number_levels)) + 1, NAN);
    state.estimates.chosen.clear();
    state.estimates.spin_pinned.clear();
    state.estimates.deformed = -1;
    structure_reader reader(state, std::string(source));
    for_each_line(content, [&](long line_number, std::string_view line) {
        std::string_view comment;
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
            comment = line.substr(hash + 1);
            line = line.substr(0, hash);
        }
        const std::vector<std::string_view> words = words_of(line);
        if (!words.empty()) reader.record(line_number, words, comment);
    });
}

void load_structure_file(model_state& state) {
    const std::string& path = state.estimates.structure_file;
    if (path.empty()) return;
    // Bounded like every input: a device without end (/dev/zero) or a wrong file of gigabytes ends
    // the run with a message; a directory or a named pipe is refused, never read as an empty file.
    std::string content;
    try {
        content = read_bounded(
            path, {max_input_bytes, "structure file", "far more than any structure file: is it the right file?", true});
    } catch (const run_failed& e) {
        // "cannot open/read ...: <reason>" says what went wrong; the other refusals say what to do.
        const std::string what = e.what();
        throw run_failed("--structure=" + path + ": " + what +
                         (what.rfind("cannot ", 0) == 0 ? "; give the path of the structure file" : ""));
    }
    state.io.note_input(path);
    read_structure(state, path, content);
}

}  // namespace isorates
