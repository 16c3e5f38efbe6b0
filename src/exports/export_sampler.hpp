#pragma once
// The rates of the exported files at any temperature kT > 0, computed by the kernels of the
// tables (compute_rates) at that very temperature, for the method the run asked for (all paths
// with --all-paths, else the standard effective rates), plus the texts every exported file shares
// in its header comments.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rates/rates_at_kt.hpp"
#include "rates/rate_workspace.hpp"
#include "network/decay_network.hpp"
#include "network/nuclide_names.hpp"
#include "rates/nucleus_pair.hpp"

namespace isorates {

// kT in keV per unit of the network codes' temperatures (Boltzmann constant 8.617333262e-5 eV/K).
constexpr double kt_per_t9 = 86.17333262;  // keV per GK
constexpr double kt_per_t8 = 8.617333262;  // keV per 1e8 K
constexpr double kt_per_kelvin = 8.617333262e-8;

// The rates of one method at one temperature. Long-lived levels are counted 0..L-1 in ascending
// order of their level number; channels 0..R-1 in input order.
struct method_rates {
    std::vector<double> transition;       // [from * L + to], from != to
    std::vector<double> decay;            // [level * R + channel]
    std::vector<double> nucleus_channel;  // [channel]: the nucleus' effective rate into its product
    double nucleus_total = 0;             // the nucleus' effective decay rate (the lifetime table)
};

struct export_point {
    double kt = 0;
    bool beyond_grid = false;  // kT outside 1..1000 keV, the grid of the tables
    bool above_valid = false;  // kT above where the two-step rates agree with the all-paths ones
    method_rates chosen;       // all paths with --all-paths, else standard
    method_rates standard;     // the standard rates too, with --all-paths only
    // Inside the grid of the tables and, for the two-step rates, where every one of them agrees
    // with the all-paths rate within the run's tolerance.
    bool valid(bool all_paths_rates) const { return !beyond_grid && (all_paths_rates || !above_valid); }
};

struct sampling_plan;
struct monte_carlo_result;

// What the exported files say about the run the network comes from, beside the network itself.
struct export_source {
    std::string scheme_file;  // the level scheme the network was read from
    bool all_paths = false;   // the chosen rates are the exact all-paths ones, else the standard ones
    // Up to this kT (keV) every two-step rate agrees with the all-paths rate within the run's
    // tolerance (rows above it are not valid for the two-step rates); 0: not even at 1 keV.
    double max_valid_kt = 0;
    // For the header: how far the two-step rates hold ("agree with the all-paths rates within
    // 10 % up to kT = 24 keV and depart from 25 keV") and how the missing links were estimated.
    // Empty: not said.
    std::string validity, estimates;
};

// Rates that are not the central network's but one percentile of them over the networks the Monte
// Carlo draws (--uncertainty=N --seed=S): the 16 %, 50 % and 84 % sets of the MESA and WinNet
// exports.
struct export_percentile {
    int samples = 0;
    std::uint64_t seed = 1;
    std::size_t index = 2;  // into reported_percentiles (uncertainty/monte_carlo.hpp): 1 = 16 %, 2 = 50 %, 3 = 84 %
};

class export_sampler {
public:
    export_sampler(const decay_network& state, const export_source& source);
    // Every rate this sampler gives is the percentile of the Monte Carlo, computed for each batch
    // of temperatures asked for (at() and at_each()) over the same drawn networks.
    export_sampler(const decay_network& state, const export_source& source, const export_percentile& percentile);
    // Another of the percentiles; the last batch of temperatures is kept, so the sets of one grid
    // share their drawn networks' rates.
    void choose_percentile(std::size_t index) { percentile_->index = index; }
    // Every rate at kT (keV, > 0), computed now.
    export_point at(double kt);
    // The same at each of `kts`, computed on worker threads when there are enough of them; each
    // result is the one at() gives (every temperature is computed on its own).
    std::vector<export_point> at_each(const std::vector<double>& kts);

    const std::vector<int>& long_lived() const { return long_lived_; }
    int channels() const { return channels_; }
    bool all_paths() const { return source_.all_paths; }
    const export_source& source() const { return source_; }
    // How many temperatures have been computed so far.
    long computed() const { return computed_; }

private:
    export_point compute(rates_at_kt& rates, rate_workspace& workspace, double kt) const;
    std::vector<export_point> percentiles_at(const std::vector<double>& kts);

    const decay_network& state_;
    export_source source_;
    rates_at_kt rates_;
    rate_workspace workspace_;
    std::vector<rates_at_kt> worker_rates_;  // one per worker thread, made on first use
    std::vector<rate_workspace> worker_workspaces_;
    std::vector<int> long_lived_;
    int channels_ = 0;
    long computed_ = 0;
    std::optional<export_percentile> percentile_;
    std::shared_ptr<const sampling_plan> plan_;
    std::vector<double> last_kts_;
    std::shared_ptr<const monte_carlo_result> last_result_;
};

// The header lines every exported file starts with, without a comment marker: the program and
// its version, the nucleus, the input scheme and the method.
std::vector<std::string> provenance_lines(const decay_network& state, const export_source& source);
// "all-paths" or "two-step": the method of the chosen rates.
const char* method_name(bool all_paths);

// Comment lines (without a marker) for the temperatures of `kts` that lie outside the table grid
// or above the highest valid temperature; `unit` names the file's temperature ("T8", "T9", ...)
// and `from_kt` turns kT in keV into it. Empty when every temperature is inside both.
std::vector<std::string> flag_lines(const export_source& source, const std::vector<double>& kts, const char* unit,
                                    double (*from_kt)(double));
double t8_of(double kt);
double t9_of(double kt);
double log_t_of(double kt);

// A double in C's %.*e (or %.*g) with `digits`, as a string.
std::string format_e(double value, int digits);
std::string format_g(double value, int digits);
// The shortest %g text (6 to 17 digits) that reads back as `value`.
std::string shortest_text(double value);

}  // namespace isorates
