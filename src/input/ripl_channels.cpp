#include "input/ripl_channels.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <tuple>
#include <utility>

#include "textio/input_file.hpp"

namespace isorates::ripl {

namespace {

// ENSDF quotes a beta-delayed particle branch as a share of its parent beta branch: the parent
// keeps only the rest. In this order.
constexpr std::pair<const char*, const char*> delayed_parent[] = {
    {"B-N", "B-"}, {"B-2N", "B-"}, {"ECP", "EC"}, {"EC2P", "EC"}, {"ECA", "EC"}};

// RIPL decay-mode text (upper case, without '%' and blanks) -> channel key; "EM" is the
// electromagnetic share (IT, G), "SF" fission (no channel).
constexpr std::pair<const char*, const char*> mode_keys[] = {
    {"B-", "B-"},    {"B", "B-"},    {"EC", "EC"},   {"B+", "EC"},     {"EC+B+", "EC"},  {"ECB+", "EC"},
    {"A", "A"},      {"N", "N"},     {"P", "P"},     {"B-N", "B-N"},   {"BN", "B-N"},    {"B-2N", "B-2N"},
    {"B2N", "B-2N"}, {"B+P", "ECP"}, {"ECP", "ECP"}, {"B+2P", "EC2P"}, {"EC2P", "EC2P"}, {"ECA", "ECA"},
    {"B+A", "ECA"},  {"3HE", "3HE"}, {"IT", "EM"},   {"G", "EM"},      {"SF", "SF"},
};

const channel_kind* channel_of(std::string_view key) {
    for (const channel_kind& kind : channel_kinds)
        if (key == kind.key) return &kind;
    return nullptr;
}

// A level's decay modes as RIPL quotes them, in percent: the particle channels by key in order of
// first mention, and the electromagnetic share (%IT, %G) when one is given.
struct decay_modes {
    std::vector<std::pair<std::string, double>> channels;
    bool em_given = false;
    double em_percent = 0;
};

// The level's decay-mode entries sorted into channels, percentages of one channel added up.
// Identical repeated entries are read once; unknown modes and spontaneous fission are left out
// and a modifier other than "=", "AP" or "SY" is noted, each with a warning.
decay_modes read_decay_modes(const level_record& level, const std::string& nuclide,
                             std::vector<std::string>& warnings) {
    decay_modes modes;
    std::set<std::tuple<std::string, double, std::string>> seen;
    for (const decay_entry& entry : level.decays) {
        const std::string key = key_of_mode(entry.mode);
        // RIPL repeats an identical entry now and then (176Lu g.s. "%B- 100" twice).
        if (!seen.insert({entry.modifier, entry.percent, key}).second) continue;
        if (key.empty()) {
            warnings.push_back(fmt::format("{} level {}: unknown decay mode {} ignored", nuclide, level.number,
                                           shown_text(entry.mode)));
            continue;
        }
        if (key == "SF") {
            warnings.push_back(
                fmt::format("{} level {}: spontaneous fission ({:g}%) ignored", nuclide, level.number, entry.percent));
            continue;
        }
        if (entry.modifier != "=" && !entry.modifier.empty() && entry.modifier != "AP" && entry.modifier != "SY")
            warnings.push_back(fmt::format("{} level {}: decay mode {} has modifier {}, percentage {:g} used as it is",
                                           nuclide, level.number, entry.mode, shown_text(entry.modifier),
                                           entry.percent));
        if (key == "EM") {
            modes.em_given = true;
            modes.em_percent += entry.percent;
            continue;
        }
        auto found = modes.channels.begin();
        while (found != modes.channels.end() && found->first != key) ++found;
        if (found == modes.channels.end())
            modes.channels.emplace_back(key, entry.percent);
        else
            found->second += entry.percent;
    }
    return modes;
}

// Each beta-delayed particle branch taken off its parent beta branch (not below 0), in the order
// of delayed_parent.
void take_delayed_off_parents(std::vector<std::pair<std::string, double>>& channels) {
    auto share = [&](const char* key) -> double* {
        for (auto& [k, percent] : channels)
            if (k == key) return &percent;
        return nullptr;
    };
    for (const auto& [delayed, parent] : delayed_parent) {
        double* d = share(delayed);
        double* p = share(parent);
        if (d != nullptr && p != nullptr) *p = std::max(0.0, *p - *d);
    }
}

// The electromagnetic fraction of the level's decays, the gammas' share: %IT + %G where given,
// else what the particle channels leave of 100% (not below 0), and all of it with no decay mode.
double electromagnetic_fraction(const decay_modes& modes) {
    double em_fraction = 1.0;
    if (modes.em_given) {
        em_fraction = modes.em_percent / 100.0;
    } else if (!modes.channels.empty()) {
        double sum = 0;
        for (const auto& c : modes.channels) sum += c.second;
        em_fraction = std::max(0.0, 1.0 - sum / 100.0);
    }
    return em_fraction;
}

// The level's gammas to levels the scheme keeps; a gamma to a level left out is dropped with a
// warning, and `dropped` says whether any was.
std::vector<const gamma_record*> kept_gammas(const level_record& level, const std::set<int>& kept,
                                             const std::string& nuclide, std::vector<std::string>& warnings,
                                             bool& dropped) {
    std::vector<const gamma_record*> gammas;
    dropped = false;
    for (const gamma_record& g : level.gammas) {
        if (kept.count(g.final_level) != 0) {
            gammas.push_back(&g);
        } else {
            dropped = true;
            warnings.push_back(fmt::format("{} level {}: gamma to level {} dropped (that level is not in the scheme)",
                                           nuclide, level.number, g.final_level));
        }
    }
    return gammas;
}

// The relative weights of the gammas kept and their sum: the total emission probabilities Pe
// (gamma plus conversion electrons); where these add up to nothing the gamma probabilities Pg;
// where those do too, equal weights (warned about). Returns which of the three it took, for the
// comments of the written records.
std::string gamma_weights(const std::vector<const gamma_record*>& gammas, const level_record& level,
                          const std::string& nuclide, std::vector<std::string>& warnings, std::vector<double>& w,
                          double& sum) {
    // The weights from one column of the gamma records, and their sum.
    auto take = [&](double gamma_record::*column) {
        w.clear();
        sum = 0;
        for (const gamma_record* g : gammas) {
            w.push_back(g->*column);
            sum += g->*column;
        }
    };
    std::string source = "Pe";
    take(&gamma_record::pe);
    if (sum <= 0) {
        source = "Pg";
        take(&gamma_record::pg);
    }
    if (sum <= 0) {
        source = "equal";
        w.assign(gammas.size(), 1.0);
        sum = 0;
        for (double x : w) sum += x;
        warnings.push_back(
            fmt::format("{} level {}: no gamma branching given, equal weights used", nuclide, level.number));
    }
    return source;
}

// The gamma records of the level: the electromagnetic fraction shared out by the gamma weights.
// Total emission probabilities that add up to neither 1 nor the electromagnetic fraction (within
// 0.02, with no gamma dropped) are renormalised with a warning; an electromagnetic share given
// without any gamma in the scheme is warned about.
void add_gamma_lines(const level_record& level, const std::vector<const gamma_record*>& gammas, bool dropped,
                     const decay_modes& modes, double em_fraction, const std::string& nuclide,
                     std::vector<std::string>& warnings, std::vector<transition_line>& out) {
    if (!gammas.empty() && em_fraction > 0) {
        std::vector<double> w;
        double sum = 0;
        const std::string source = gamma_weights(gammas, level, nuclide, warnings, w, sum);
        if (source == "Pe" && !dropped && std::fabs(sum - 1.0) > 0.02 && std::fabs(sum - em_fraction) > 0.02)
            warnings.push_back(
                fmt::format("{} level {}: sum of Pe = {:.4f} (renormalised)", nuclide, level.number, sum));
        for (std::size_t k = 0; k < gammas.size(); ++k)
            out.push_back({0, gammas[k]->final_level, em_fraction * w[k] / sum,
                           fmt::format("gamma Eg={:.1f}keV ICC={:.3g} ({})", gammas[k]->energy_mev * 1000.0,
                                       gammas[k]->icc, source)});
    } else if (em_fraction > 0 && modes.em_given) {
        warnings.push_back(fmt::format("{} level {}: %IT/%G = {:g}% but no gamma in the scheme", nuclide, level.number,
                                       modes.em_percent));
    }
}

}  // namespace

std::string key_of_mode(const std::string& mode) {
    std::string key;
    for (char c : mode)
        if (c != '%' && c != ' ') key.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    for (const auto& [text, channel] : mode_keys)
        if (key == text) return channel;
    return {};
}

// The gamma and decay records of one level, weights normalised to 1: the gammas first, then one
// decay record per particle channel with a share above 0.
std::vector<transition_line> level_transitions(const level_record& level, const std::set<int>& kept,
                                               const std::string& nuclide, std::vector<std::string>& warnings) {
    decay_modes modes = read_decay_modes(level, nuclide, warnings);
    take_delayed_off_parents(modes.channels);
    const double em_fraction = electromagnetic_fraction(modes);
    bool dropped = false;
    const std::vector<const gamma_record*> gammas = kept_gammas(level, kept, nuclide, warnings, dropped);

    std::vector<transition_line> out;
    add_gamma_lines(level, gammas, dropped, modes, em_fraction, nuclide, warnings, out);
    for (const auto& [key, percent] : modes.channels) {
        if (percent <= 0) continue;
        const channel_kind* kind = channel_of(key);
        out.push_back({1, kind->id, percent / 100.0, fmt::format("{} {:g}%", kind->description, percent)});
    }
    double total = 0;
    for (const transition_line& t : out) total += t.weight;
    if (total > 0)
        for (transition_line& t : out) t.weight = t.weight / total;
    return out;
}

}  // namespace isorates::ripl
