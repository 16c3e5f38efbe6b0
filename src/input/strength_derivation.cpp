/*
 * Derives typical reduced gamma strengths, in Weisskopf units, from the RIPL-3 level files in a
 * directory. run_derive_strengths reads every zZZZ.dat in name order. measured_strengths turns
 * each qualifying level's half-life and branchings into one strength per gamma. strength_groups
 * sorts the log10 of these strengths into bins by multipolarity and mass region, giving each bin a
 * median and a spread, and pools all regions when a bin is too small. A single derivation_counts
 * runs through all three steps and records why each level or transition was left out. The CSV
 * table goes to standard output and the counts go to standard error.
 */
#include "input/strength_derivation.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "input/weisskopf.hpp"
#include "textio/run_outcome.hpp"
#include "textio/printf_text.hpp"

namespace isorates {

namespace {

// ln 2, which turns a half-life into a decay constant: λ = ln2 / T½.
constexpr double ln2_value = 0.6931471805599453;

// Unique spin and parity: RIPL's flag "u" (ENSDF gives them without doubt), a spin >= 0, a parity.
bool unique_spin(const ripl_level_data& level) {
    // The energy must be certain as well. measured_strengths applies this test to both ends of
    // every gamma.
    return level.flag == "u" && level.spin >= 0 && (level.parity == 1 || level.parity == -1) && !level.uncertain_energy;
}

// A level that decays only by gammas (and conversion): no decay mode, or only IT/G.
bool only_electromagnetic(const ripl_level_data& level) {
    // Any other mode excludes the level, because its half-life then also covers that decay. An
    // empty mode list passes.
    for (const std::string& mode : level.modes)
        if (mode != "EM") return false;
    return true;
}

// The lowest multipole between spins ji and jf with parity change: L = |dJ|, 1 for equal spins
// J > 0; 0 for none (0 -> 0, a half-integer difference).
int lowest_order(double ji, double jf) {
    // For example, 2 to 5 gives L = 3, 1.5 to 0.5 gives 1, and 2 to 2 gives 1. 0 to 0 and 1 to 0.5
    // give 0, and measured_strengths skips such a gamma.
    const double d = std::fabs(ji - jf);
    if (std::fmod(d, 1.0) != 0) return 0;
    if (d == 0) return ji > 0 ? 1 : 0;
    return static_cast<int>(d);
}

// Percentile q (0..1) of sorted values, linearly interpolated between order statistics.
double percentile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    // For example, five values with q = 0.84 give position 3.36, so the result lies 36% of the way
    // from sorted[3] to sorted[4]. A single value gives position 0, and above is clamped to 0, so
    // that value is returned.
    const double position = q * static_cast<double>(sorted.size() - 1);
    const std::size_t below = static_cast<std::size_t>(std::floor(position));
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    const double t = position - static_cast<double>(below);
    return sorted[below] + t * (sorted[above] - sorted[below]);
}

// values is taken by copy, so sorting leaves the caller's vector as it was.
void centre_and_spread(std::vector<double> values, double& median, double& sigma) {
    std::sort(values.begin(), values.end());
    median = percentile(values, 0.5);
    // Half the range between the 16th and 84th percentiles, which is one standard deviation for a
    // normal distribution. With no values, both results come out 0.
    sigma = (percentile(values, 0.84) - percentile(values, 0.16)) / 2;
}

}  // namespace

std::vector<measured_strength> measured_strengths(const std::vector<ripl_isotope>& isotopes,
                                                  derivation_counts& counts) {
    std::vector<measured_strength> out;
    for (const ripl_isotope& isotope : isotopes) {
        // Indexes the isotope's levels by number so each gamma's final level can be found. On a
        // repeated number, emplace keeps the first.
        std::map<int, const ripl_level_data*> by_number;
        for (const ripl_level_data& level : isotope.levels) by_number.emplace(level.number, &level);
        for (const ripl_level_data& level : isotope.levels) {
            // These levels are not counted at all: the ground level (number 1 or less), levels
            // with no positive half-life (0, negative or NaN), and levels without gammas.
            if (level.number <= 1 || !(level.half_life > 0) || level.gammas.empty()) continue;
            ++counts.levels_with_half_life;
            if (!only_electromagnetic(level)) {
                ++counts.not_only_electromagnetic;
                continue;
            }
            bool unique = unique_spin(level);
            bool branchings = true;
            double total_emission = 0;
            for (const ripl_gamma& g : level.gammas) {
                const auto final_level = by_number.find(g.final_level);
                // The level and every final level must have a unique spin and parity. A gamma to a
                // level missing from this isotope fails the test.
                unique = unique && final_level != by_number.end() && unique_spin(*final_level->second);
                // Each gamma needs a positive Pg, Pe and energy. The Pe values are summed to form
                // the denominator of the photon share.
                branchings = branchings && g.pg > 0 && g.pe > 0 && g.energy_mev > 0;
                total_emission += g.pe;
            }
            // Spin is tested before branchings, so a level that fails both counts only as
            // spin_not_unique.
            if (!unique) {
                ++counts.spin_not_unique;
                continue;
            }
            if (!branchings) {
                ++counts.branching_missing;
                continue;
            }
            ++counts.levels_taken;
            const double level_rate = ln2_value / level.half_life;
            for (const ripl_gamma& g : level.gammas) {
                // at() cannot miss here, because the uniqueness test above required every final
                // level to be found.
                const ripl_level_data& final_level = *by_number.at(g.final_level);
                const int order = lowest_order(level.spin, final_level.spin);
                if (order == 0) continue;
                const bool parity_change = level.parity != final_level.parity;
                // Electric when an odd order comes with a parity change, or an even order with
                // none. L = 1 with a change is E1 and without one is M1; L = 2 without a change is
                // E2.
                const bool electric = (order % 2 == 1) == parity_change;
                gamma_multipolarity kind;
                // Orders that multipolarity_of cannot name are dropped one gamma at a time. The
                // level's other gammas still count.
                if (!multipolarity_of(order, electric, kind)) {
                    ++counts.beyond_m4;
                    continue;
                }
                // The photon's share of the level's decays: Pg over the sum of the total
                // (photon plus conversion) emission probabilities of the level's gammas.
                const double photon_rate = level_rate * (g.pg / total_emission);
                // Dividing by the single-particle rate for this A, energy and multipole gives the
                // strength B in W.u. For example, 2.77e8 /s against a Weisskopf rate of 1e8 /s is
                // 2.77 W.u.
                const double unit = weisskopf_rate(isotope.a, g.energy_mev, order, electric);
                ++counts.transitions;
                out.push_back({isotope.nuclide, isotope.a, level.number, final_level.number, kind, g.energy_mev,
                               photon_rate / unit});
            }
        }
    }
    return out;
}

std::vector<strength_group> strength_groups(const std::vector<measured_strength>& strengths,
                                            derivation_counts& counts) {
    // log10 B per (multipolarity, region), after the cut at the recommended upper limit.
    std::map<std::pair<int, std::size_t>, std::vector<double>> kept;
    std::map<int, std::vector<double>> all_regions;
    for (const measured_strength& s : strengths) {
        const double rul = recommended_upper_limit(s.multipolarity, s.a);
        // A strength above the limit goes into no group. The rest of this branch only counts it.
        if (s.weisskopf_units > rul) {
            ++counts.above_rul;
            ++counts.above_rul_by_kind[static_cast<int>(s.multipolarity)];
            // The other rule: read the transition as the next multipole of the same parity change
            // (order L + 1, the other kind), or the next lower one (L - 1) where there is one.
            const int order = multipole_order(s.multipolarity);
            const bool electric = is_electric(s.multipolarity);
            // Converts the strength back to an absolute photon rate using this multipole's
            // Weisskopf rate. Dividing by the other multipole's rate then gives B in that
            // multipole's W.u., which is compared with its own limit. For example, an E1 is read
            // as M2 or M0. A multipole that multipolarity_of cannot name counts as still above.
            auto still_above = [&](int other_order) {
                gamma_multipolarity other;
                if (!multipolarity_of(other_order, !electric, other)) return true;
                const double rate = s.weisskopf_units * weisskopf_rate(s.a, s.energy_mev, order, electric);
                return rate / weisskopf_rate(s.a, s.energy_mev, other_order, !electric) >
                       recommended_upper_limit(other, s.a);
            };
            if (still_above(order + 1)) ++counts.above_rul_next_multipole;
            if (still_above(order - 1)) ++counts.above_rul_lower_multipole;
            continue;
        }
        // Walks mass_regions in order until a_max reaches A. An A past every region lands in the
        // last one.
        std::size_t region = 0;
        while (region + 1 < mass_regions.size() && s.a > mass_regions[region].a_max) ++region;
        // Strengths are kept as log10, so the median and spread describe the logarithm. For
        // example, 10 W.u. becomes 1 and 0.01 W.u. becomes -2.
        const double value = std::log10(s.weisskopf_units);
        kept[{static_cast<int>(s.multipolarity), region}].push_back(value);
        all_regions[static_cast<int>(s.multipolarity)].push_back(value);
    }
    std::vector<strength_group> groups;
    // Every multipolarity gets a row for every region, even one with no transition.
    for (gamma_multipolarity m : all_multipolarities)
        for (std::size_t r = 0; r < mass_regions.size(); ++r) {
            strength_group g;
            g.multipolarity = m;
            g.a_min = mass_regions[r].a_min;
            g.a_max = mass_regions[r].a_max;
            // The limit is taken at the region's lowest A.
            g.rul_wu = recommended_upper_limit(m, g.a_min);
            // operator[] creates an empty list for a bin that received no strength.
            const std::vector<double>& own = kept[{static_cast<int>(m), r}];
            g.transitions = static_cast<int>(own.size());
            // A bin with fewer than min_group_transitions strengths takes the median and spread of
            // its multipolarity across all regions. transitions still reports the bin's own count.
            const std::vector<double>& pooled =
                own.size() >= static_cast<std::size_t>(min_group_transitions) ? own : all_regions[static_cast<int>(m)];
            centre_and_spread(pooled, g.median_log10_wu, g.sigma_log10);
            // Pooled over the regions the median may lie above this region's limit.
            g.median_log10_wu = std::fmin(g.median_log10_wu, std::log10(g.rul_wu));
            groups.push_back(g);
        }
    return groups;
}

int run_derive_strengths(const std::string& ripl_dir) {
    try {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        // With an error code, a directory that cannot be opened gives no entries and sets error
        // instead of throwing. error is checked after the loop.
        for (const auto& entry : std::filesystem::directory_iterator(ripl_dir, error)) {
            const std::string name = entry.path().filename().string();
            // Only eight-character names are taken: a 'z', three more characters, then ".dat".
            if (name.size() == 8 && name[0] == 'z' && name.substr(4) == ".dat") files.push_back(entry.path());
        }
        if (error)
            throw run_failed("--derive-strengths=" + ripl_dir + ": cannot read the directory (" + error.message() +
                             "); give the directory of the RIPL-3 level files zZZZ.dat");
        if (files.empty())
            throw run_failed("--derive-strengths=" + ripl_dir +
                             ": no RIPL-3 level file (zZZZ.dat) in it; give the directory that holds them");
        // Read in name order, since directory_iterator gives no order of its own.
        std::sort(files.begin(), files.end());
        derivation_counts counts;
        std::vector<measured_strength> strengths;
        for (const auto& path : files) {
            // The importer's bounded reader: a zZZZ.dat that is a directory or a named pipe is an
            // error, not an empty file, and a link to a device is read only as far as any RIPL-3
            // file goes.
            const std::vector<measured_strength> some =
                measured_strengths(read_ripl_isotopes(path.string(), read_ripl_file(path.string())), counts);
            strengths.insert(strengths.end(), some.begin(), some.end());
        }
        const std::vector<strength_group> groups = strength_groups(strengths, counts);
        // Medians and spreads of no transition at all would be the upper limits and 0: numbers
        // that look measured and are not. No table then, and the counts say what was found.
        long kept = 0;
        std::string without;
        for (gamma_multipolarity m : all_multipolarities) {
            long of_kind = 0;
            for (const strength_group& g : groups) of_kind += g.multipolarity == m ? g.transitions : 0;
            kept += of_kind;
            if (of_kind == 0) without += (without.empty() ? "" : ", ") + std::string(multipolarity_name(m));
        }
        if (kept > 0) {
            const std::string csv = strength_csv(groups);
            // A short write or a failing flush ends the run with the C library's error text.
            if (std::fwrite(csv.data(), 1, csv.size(), stdout) != csv.size() || std::fflush(stdout) != 0)
                throw run_failed(std::string("cannot write standard output: ") + std::strerror(errno));
        }
        // The counts go to standard error even when nothing is kept, before the error below, so
        // they show where the levels were lost.
        std::fprintf(stderr,
                     "isorates: derive-strengths: %zu files; %ld excited levels with a measured half-life and gammas, "
                     "%ld taken (left out: %ld with other decay modes, %ld with a spin or parity not unique, %ld "
                     "with a gamma without branching)\n"
                     "isorates: derive-strengths: %ld transitions E1..M4 (%ld of multipole 5 or more left out); "
                     "%ld above the recommended upper limit at their lowest multipole are excluded; read as the "
                     "next multipole %ld of them would still be above its limit, read as the next lower one %ld\n",
                     files.size(), counts.levels_with_half_life, counts.levels_taken, counts.not_only_electromagnetic,
                     counts.spin_not_unique, counts.branching_missing, counts.transitions, counts.beyond_m4,
                     counts.above_rul, counts.above_rul_next_multipole, counts.above_rul_lower_multipole);
        std::string by_kind;
        for (gamma_multipolarity m : all_multipolarities)
            by_kind += printf_text(" %s %ld", std::string(multipolarity_name(m)).c_str(),
                                   counts.above_rul_by_kind[static_cast<int>(m)]);
        std::fprintf(stderr, "isorates: derive-strengths: excluded above the limit by multipolarity:%s\n",
                     by_kind.c_str());
        if (kept == 0)
            throw run_failed("--derive-strengths=" + ripl_dir +
                             ": no measured transition within its upper limit in these files, so no table is "
                             "written (its medians and spreads would be made up); give the directory of the "
                             "RIPL-3 level files zZZZ.dat");
        if (!without.empty())
            std::fprintf(stderr,
                         "isorates: derive-strengths: warning: no measured transition of %s within its limit: the "
                         "rows of these multipolarities hold no measurement (median 1 W.u. or the limit, spread "
                         "0); a table for the systematic estimates needs the whole library\n",
                         without.c_str());
        return exit_completed;
    } catch (const run_failed& e) {
        // A run_failed from any step becomes one line on standard error and the exit status
        // exit_failed. Other exceptions pass on.
        std::fprintf(stderr, "isorates: %s\n", e.what());
        return exit_failed;
    }
}

}  // namespace isorates
