#pragma once
// The atlas of astromers: one row per isomer (ground state to that isomer) of each nuclide of
// DIR/atlas.csv, one row for a nuclide without an isomer, and the thermalization temperature its
// columns therm_kT_* give.
//
// (Its criterion: rates/thermalization.hpp.)
#include <optional>
#include <string>
#include <vector>

#include "rates/rates_at_kt.hpp"
#include "rates/thermalization.hpp"
#include "state/model_state.hpp"

namespace isorates {

struct atlas_row {
    std::string nuclide;  // like 26Al
    int z = 0, n = 0;
    int levels = 0, long_lived = 0;
    std::string isomer_kev, isomer_spin_parity, isomer_half_life_s;
    std::optional<int> therm_two_step, therm_all_paths;
    std::string half_life_kt10_s, half_life_kt30_s, half_life_kt86_s;
    std::string status = "ok";  // ok, or one word: import, stopped, failed, memory, error
    std::string message;
    // Beyond the required columns.
    std::string ground_spin_parity, ground_half_life_s, ripl_file;
    int import_warnings = 0;
    // Where the isomer's and the ground state's half-lives come from: measured (given by RIPL-3),
    // estimated (the run's sum of estimated gammas), none (no decay known); empty without an isomer.
    std::string isomer_half_life_source, ground_half_life_source;
    // The levels long-lived only by their estimates (never the isomer of a row), "; "-separated.
    std::string long_lived_by_estimates;
    // The effective half-life (s) of the nucleus at kT = 30 keV from the slowest mode of all its
    // long-lived levels (all-paths rates); empty without an isomer.
    std::string half_life_slowest_mode_kt30_s;
    // Up to this kT (keV) every two-step rate of the nuclide agrees with its all-paths rate within
    // the run's tolerance (0: not at 1 keV); therm_kT_two_step above it rests on rates that do not
    // hold. Blank in a row of an atlas.csv written before the column.
    std::string two_step_valid_kt;
    // With --uncertainty: columns of their own after all the others (atlas_uncertainty.hpp); none
    // for a row that has no thermalization temperature to sample.
    struct sampled {
        // The thermalization temperature (keV) at 16, 50 and 84 % over the sampled networks, each
        // method; blank where that share of the samples never thermalizes on the grid.
        std::string therm_two_step[3], therm_all_paths[3];
        // The share of the all-paths rates g -> m and m -> g at kT = 30 keV resting on estimated links.
        std::string share_up_kt30, share_down_kt30;
        // Where the central thermalization temperature sits among the samples' (percent), by method.
        std::string therm_two_step_central, therm_all_paths_central;
    };
    std::optional<sampled> uncertainty;
};

// The header line and one row (RFC 4180: a field holding a comma, a quote or a line break is
// quoted; line breaks in messages become blanks). Both end in a line feed.
// `with_uncertainty`: the columns of --uncertainty follow the others (blank in a row without them).
std::string atlas_csv_header(bool with_uncertainty = false);
std::string atlas_csv_line(const atlas_row& row, bool with_uncertainty = false);
// The row of a line atlas_csv_line wrote, with or without the columns of --uncertainty; false
// when it is not one.
bool parse_atlas_csv_line(const std::string& line, atlas_row& row);

// The few rates of a nuclide's run its atlas rows are made of, kept in memory as the temperature
// loop computes them rather than read back from the tables: for both methods (two-step and all
// paths) and every kT of the run, the transitions from the ground state to each long-lived level and
// back and the decay of each long-lived level summed over its channels; the all-paths transitions
// between every pair of long-lived levels at kT = 30 keV (the slowest mode of the nucleus); and the
// nucleus' all-paths effective half-life. They are the very doubles the tables are written from (a
// table field has 17 significant digits, which read back to the same double), so a row is what the
// tables give.
// The decay of long-lived level `level` at one temperature summed over every channel that has a
// decay table, in channel order: by the two-step rates (rates_at_kt) or over all paths
// (all_paths_rates).
double decay_sum(const model_state& state, const rates_at_kt& rates, bool all_paths, int level);

// Whether ground state 1 and `isomer` are thermalized at the temperature of `rates` (the condition
// of thermalization_kt), by either method.
bool thermalized_at(const model_state& state, const rates_at_kt& rates, bool all_paths, int isomer);

class atlas_rate_record {
public:
    // Takes the rates of the next temperature: the loop shows them in order from kT = 1 keV.
    void take(const model_state& state, const rates_at_kt& rates);

    // The rates thermalization_kt judges for ground state 1 and `isomer`, by either method, at every
    // temperature taken. Throws run_failed when the run had no table of one of them.
    thermalization_rates thermalization(bool all_paths, int isomer) const;
    // The nucleus' all-paths effective half-life (s) at kT keV; nothing when the run did not reach it.
    std::optional<double> nucleus_half_life(int kt) const;
    // The all-paths rates at kT = 30 keV among `levels` (long-lived): transition[a * n + b] from
    // levels[a] to levels[b] and the decay of each; 0 where the run has no such table or did not
    // reach 30 keV.
    void slowest_mode_rates_kt30(const std::vector<int>& levels, std::vector<double>& transition,
                                 std::vector<double>& decay) const;

private:
    // The long-lived levels of the run's decay tables, ascending; fixed by the first temperature.
    std::vector<int> levels_;
    bool has_ground_ = false;  // level 1 has tables
    struct per_method {
        // [kt index * levels + a]: to and from the ground state (NaN where the run has no such
        // table), and the decay sum of levels_[a].
        std::vector<double> from_ground, to_ground, decay;
    };
    per_method methods_[2];  // two-step, all paths
    std::vector<double> nucleus_half_life_;
    std::vector<double> transition_kt30_, decay_kt30_;  // all paths, levels_ x levels_ (0: no table)
    int taken_ = 0;

    std::optional<std::size_t> index_of(int level) const;
};

}  // namespace isorates
