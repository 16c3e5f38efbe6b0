#pragma once
// Figures for a paper (--figures): beside the run's outputs, one Python script per figure that
// draws with matplotlib and numpy only (the templates src/figures/*.py as they stand), and beside
// each script the numbers it draws in a JSON file of the same name, taken from the tables the run
// wrote. Running FIGURE.py renders FIGURE.png and FIGURE.pdf; a user restyles by editing the script.
//
//   <El><A>_rates.py       effective transition and decay rates against kT, both methods
//   <El><A>_half_life.py   effective half-life of the nucleus against kT
//   <El><A>_levels.py      the level scheme at one kT with the chain of links the coupling hangs on
//   atlas_chart.py         (atlas) thermalization temperatures over the chart of nuclides
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/model_state.hpp"
#include "network/link_provenance.hpp"

namespace isorates {

struct figure_request {
    bool on = false;
    std::optional<double> kt;  // --figures-kt: the temperature of the level scheme (keV)
    // The run wrote the Monte Carlo percentiles (--uncertainty): the kT figures shade their bands.
    bool bands = false;
    int samples = 0;         // the networks the Monte Carlo drew (--uncertainty), for the footers
    std::uint64_t seed = 1;  // and the key of its draws (--seed)
};

// The value of --figures-kt: a temperature 1 <= kT <= 1000 keV; the reason it cannot be taken
// otherwise, phrased for "isorates: " to precede it.
std::string parse_figure_kt(const std::string& text, double& kt);

// What the effective rate from the first long-lived level (lower) to the second (upper) hangs on at
// one kT: the elasticity of that rate for every link of the network (gamma links and partial
// decay rates), by the all-paths method when the run has it, else by the two-step one.
struct link_elasticity {
    int upper = 0, lower = 0;  // a gamma from upper down to lower (internal numbers); lower 0 for a decay
    int channel = 0;           // a partial decay rate of `upper`; 0 for a gamma
    double elasticity = 0;     // d ln lambda_eff / d ln (link rate)
    link_provenance provenance = link_provenance::zero;
    // ln of the flux the gamma link carries in thermal equilibrium at kT, per nucleus and up to a
    // factor common to all links: g_upper exp(-E_upper / kT) lambda(upper -> lower), which detailed
    // balance makes the flux upwards too. -inf for a link without rate and for a decay.
    double log_flux = -INFINITY;
};
struct coupling_at_kt {
    double kt = 0;
    int lower = 0, upper = 0;            // the first two long-lived levels; 0 when the scheme has fewer
    bool all_paths = false;              // the method of `effective`
    double effective = 0;                // lambda_eff(lower -> upper) as the rate tables hold it
    std::vector<link_elasticity> links;  // every link whose elasticity is not zero
};
coupling_at_kt coupling_between_long_lived(const model_state& state, double kt);
// The chain of gamma links (either way) from `lower` to `upper` that carries the coupling at kT: the
// one whose weakest link carries the largest equilibrium flux (log_flux), with the fewest links
// among those; its levels in order from `lower`. Empty when no chain of links joins them. (The
// elasticities cannot choose it: along a chain they gather on its bottleneck, and the other links
// of the chain, saturated, show almost none.)
std::vector<int> strongest_chain(const coupling_at_kt& coupling);

// The files of the figures, by file name and content: each script, then its data.
struct figure_script {
    std::string name, content;
};
// Every script and data file of a completed run, from the tables it wrote (which must be in place).
std::vector<figure_script> run_figure_scripts(const model_state& state, const figure_request& request);
// The chart of an atlas, STEM.py and its data STEM.json: it reads the table `csv_name` beside it;
// kT1..kT2 the highlighted range (keV).
std::vector<figure_script> chart_files(const std::string& stem, const std::string& csv_name, double highlight_low,
                                       double highlight_high);
// The line of standard error that says how to render `script`: with the interpreter the scripts
// were written for.
std::string render_hint(const std::string& script);
// --highlight=KT1:KT2 (0 < KT1 < KT2); the reason it cannot be taken otherwise.
std::string parse_highlight(const std::string& text, double& low, double& high);

// Writes the scripts of a run into its output directory after every table is in place, each on
// the next unit, and names each path on standard error.
void write_figures(model_state& state, const figure_request& request);

}  // namespace isorates
