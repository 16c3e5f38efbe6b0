#pragma once
// The atlas of astromers: one row per isomer (ground state to that isomer) of each nuclide of
// DIR/atlas.csv, one row for a nuclide without an isomer, and the thermalization temperature its
// columns therm_kT_* give.
//
// Thermalization temperature: the lowest kT of the grid (1..1000 keV) at which the internal
// transitions between the ground state g and the isomer m of the row (a long-lived level above it)
// dominate their destruction:
//     lambda_eff(m -> g) > sum_r lambda_eff(m, r)   and   lambda_eff(g -> m) > sum_r lambda_eff(g, r),
// both rates also above one per age of the universe, 1 / 13.8 Gyr = 2.30e-18 /s (a stable ground
// state and an isomer decaying only by gammas would otherwise count as thermalized at 1 keV, on
// rates of 1e-200 /s).
#include <optional>
#include <string>
#include <vector>

namespace isorates {

inline constexpr double age_of_universe_rate = 2.30e-18;  // 1/s

// The rates of the four tables at kT = 1..n keV (index kT - 1).
struct thermalization_rates {
    std::vector<double> ground_to_isomer, isomer_to_ground, ground_decay, isomer_decay;
};

// The thermalization temperature in keV, or nothing when the condition never holds on the grid.
std::optional<int> thermalization_kt(const thermalization_rates& rates);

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
};

// The header line and one row (RFC 4180: a field holding a comma, a quote or a line break is
// quoted; line breaks in messages become blanks). Both end in a line feed.
std::string atlas_csv_header();
std::string atlas_csv_line(const atlas_row& row);
// The row of a line atlas_csv_line wrote; false when it is not one.
bool parse_atlas_csv_line(const std::string& line, atlas_row& row);

}  // namespace isorates
