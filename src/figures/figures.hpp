#pragma once
// Figures for a paper (--figures): beside the run's outputs, one Python script per figure that
// draws with matplotlib and numpy only and carries the numbers it draws, copied from the tables the
// run wrote, so that `python3 FIGURE.py` in the output directory renders FIGURE.png and FIGURE.pdf
// and a user can restyle it.
//
//   <El><A>_rates.py       effective transition and decay rates against kT, both methods
//   <El><A>_half_life.py   effective half-life of the nucleus against kT
//   <El><A>_levels.py      the level scheme at one kT with the links that carry the flux
//   atlas_chart.py         (atlas) thermalization temperatures over the chart of nuclides
#include <optional>
#include <string>
#include <vector>

#include "state/model_state.hpp"

namespace isorates {

struct figure_request {
    bool on = false;
    std::optional<double> kt;  // --figures-kt: the temperature of the level scheme (keV)
};

// The value of --figures-kt: a temperature 1 <= kT <= 1000 keV; the reason it cannot be taken
// otherwise, phrased for "isorates: " to precede it.
std::string parse_figure_kt(const std::string& text, double& kt);

// One path of the flux from the lower long-lived level g to the upper m at one kT, in the
// two-step sum of the effective rate: g -> m directly (via empty), g -> k -> m, or g -> k -> l -> m.
struct flux_path {
    std::vector<int> levels;  // g, the short-lived levels passed, m
    double rate = 0;          // its term of lambda_eff(g -> m) (1/s)
};
struct flux_at_kt {
    double kt = 0;
    int lower = 0, upper = 0;  // the first two long-lived levels; 0 when the scheme has fewer
    double effective = 0;      // lambda_eff(lower -> upper) as the rate tables hold it
    std::vector<flux_path> paths;
};
// The effective rate between the first two long-lived levels at `kt`, split into the terms of its
// two-step sum (those that are not zero).
flux_at_kt flux_between_long_lived(const model_state& state, double kt);

// A gamma of level `upper` to `lower` whose rate is the Weisskopf estimate (no branching given).
bool gamma_is_estimated(const model_state& state, int upper, int lower);

// The scripts, by file name and content.
struct figure_script {
    std::string name, content;
};
// Every script of a completed run, from the tables it wrote (which must be in place).
std::vector<figure_script> run_figure_scripts(const model_state& state, const figure_request& request);
// The chart script of an atlas: reads the table `csv_name` beside it; kT1..kT2 the highlighted
// range (keV).
std::string chart_script(const std::string& csv_name, double highlight_low, double highlight_high);
// --highlight=KT1:KT2 (0 < KT1 < KT2); the reason it cannot be taken otherwise.
std::string parse_highlight(const std::string& text, double& low, double& high);

// Writes the scripts of a run into its output directory after every table is in place, each on
// the next unit, and names each path on standard error.
void write_figures(model_state& state, const figure_request& request);

}  // namespace isorates
