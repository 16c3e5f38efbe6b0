#pragma once
// Rates in the files that reaction networks read (--export=mesa,winnet,pynucastro,csv), written
// into the output directory next to the run's own tables. Every exported rate is computed
// directly at its own temperature by the same kernels as the tables; nothing is interpolated from
// the 1-keV grid.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "exports/export_sampler.hpp"
#include "state/model_state.hpp"

namespace isorates {

struct export_request {
    bool mesa = false, mesa_weak = false, winnet = false, pynucastro = false, csv = false;
    // STARLIB tables of median and factor uncertainty: only with the Monte Carlo (samples > 0).
    bool starlib = false;
    // The Monte Carlo of the run (--uncertainty=N --seed=S): the CSV gains the percentile columns.
    int samples = 0;
    std::uint64_t seed = 1;
    // --export-grid: the T9 values of its one line, ascending; empty without the option.
    std::vector<double> grid_t9;
    std::string grid_file;
    bool any() const { return mesa || mesa_weak || winnet || pynucastro || csv || starlib; }
};

// Adds the formats of a comma-separated list ("mesa,csv") to `request`; returns the reason the
// list cannot be taken (an unknown or empty name), phrased for "isorates: " to precede it.
std::string parse_export_list(const std::string& list, export_request& request);

// The T9 values of an export grid file: one line of positive, strictly ascending numbers (GK), as
// WinNet's tabulated_temperature_file holds them; blank lines and lines starting with "#" are
// skipped, as WinNet skips them. The file is read up to 1 MiB. Throws run_failed naming the file,
// the line and (a short prefix of) the value at fault. `line_chars`, when given, receives the
// length of the grid line (WinNet reads it into 10000 characters).
std::vector<double> read_export_grid(const std::string& path, std::size_t* line_chars = nullptr);
// The same from the text of such a file (`source` names it in messages).
std::vector<double> parse_export_grid(const std::string& text, const std::string& source,
                                      std::size_t* line_chars = nullptr);

// Writes every requested file after the temperature loop (the highest valid temperature of the
// run is known then), each on the next output unit, and names each path on standard error.
// Returns the paths of the files to take out of the directory (an earlier export's percentile
// tables), which remove_exported removes once the run's files are in place.
std::vector<std::string> write_exports(model_state& state, const export_request& request);
// Removes those files, naming each on standard error; throws run_failed when one stays.
void remove_exported(const std::vector<std::string>& paths);

// Exports one finished run (its state after run()) into the network directory `directory`,
// created when missing, adding to what it holds as write_exports does; waits for the lock of the
// directory, and writes each file through a temporary and a rename. Returns the number of files.
// For the atlas, whose nuclides all export into one directory.
std::size_t export_into_network(const decay_network& state, const export_source& source, const export_request& request,
                                const std::string& directory);

// What a finished run's exports say about it: its scheme file, its method, where its two-step
// rates agree with the all-paths ones (the count of excited pairs of general_information.txt when
// the run did not compare them), and its estimate policy.
export_source export_source_of(const model_state& state);

// The files of one format, by name and content (for the tests and for write_exports); `remove`:
// the file is taken out of the directory instead (once every written file is in place).
struct export_file {
    std::string name, content;
    bool remove = false;
};
class export_sampler;
// WinNet's two files; `names` are those of the long-lived states (choose_state_names);
// `old_rates` and `old_temperatures` are what the directory holds already (null when missing), to
// which this nucleus is added. `central_grid`: `grid_t9` is the grid of the central set, written
// beside this (percentile) set, and may hold more temperatures than the set there (those the
// nucleus added to the central grid); else a set holding other nuclei must have `grid_t9` itself.
std::vector<export_file> winnet_files(const decay_network& state, export_sampler& sampler,
                                      const std::vector<double>& grid_t9, const std::vector<std::string>& names,
                                      const std::string* old_rates = nullptr,
                                      const std::string* old_temperatures = nullptr, bool central_grid = false);
// A WinNet set (the files named with `suffix`, as "_p16") without this nucleus' rates and comments:
// the two files rewritten, or both marked for removal when nothing else is left in them; empty
// when the set holds nothing of this nucleus.
std::vector<export_file> winnet_without(const decay_network& state, const std::string& rates,
                                        const std::string& temperatures, const std::string& suffix);
std::vector<export_file> pynucastro_files(const decay_network& state, export_sampler& sampler,
                                          const std::vector<double>& grid_t9);
struct monte_carlo_result;
// With `uncertainty` (the percentiles at every temperature of the file, in its order) the rows gain
// the columns p2_5..p97_5.
std::vector<export_file> csv_files(const decay_network& state, export_sampler& sampler,
                                   const std::vector<double>& grid_t9, const export_request* uncertainty = nullptr);
// STARLIB's 60 temperatures T9 (GK), 0.001 to 10.
const std::vector<double>& starlib_grid();
// <AAA><Sym>_starlib.dat: per effective transition between long-lived levels and per effective
// decay of the run's method, a header line and 60 rows T9, median, factor uncertainty.
std::vector<export_file> starlib_files(const decay_network& state, const export_source& source,
                                       const std::vector<int>& long_lived, const export_request& request,
                                       const std::vector<std::string>& names);

// The names long-lived state k (0 = ground) can take in the 5-character fields of WinNet and
// STARLIB, in order of preference: the one REACLIB gives 26Al's states (al-6, al*6; ta-80 for
// 180Ta), then the mass number in full where it fits (se-83). Empty when the markers run out.
std::vector<std::string> state_name_candidates(const decay_network& state, std::size_t k);
// "al26": how the comments of the WinNet temperature file key a nucleus.
std::string nucleus_key(const decay_network& state);
// "se73" as a nucleus is written: 73Se.
std::string nucleus_of_key(const std::string& key);
// The state names the comments of a WinNet temperature file give each nucleus, by key.
std::map<std::string, std::set<std::string>> winnet_held_names(const std::string& temperatures);
// The state names of every rate header of a WinNet rates file.
std::vector<std::string> winnet_rate_names(const std::string& rates);
// The names of this nucleus' `count` long-lived states: per state the first candidate that is not
// in `taken` (name -> who holds it, for the message); throws run_failed naming `directory` when
// every candidate is held.
std::vector<std::string> choose_state_names(const decay_network& state, std::size_t count,
                                            const std::map<std::string, std::string>& taken,
                                            const std::string& directory);

// Whether this build writes HDF5 (the MESA weak-rate tables).
bool hdf5_available();

// WinNet's default tabulated-rate grid, T9 in GK.
const std::vector<double>& winnet_default_grid();
// The WinNet files of a directory, shared by every nucleus exported into it.
inline constexpr const char* winnet_rates_name = "winnet_tabulated_rates.dat";
inline constexpr const char* winnet_temperatures_name = "winnet_tabulated_temperatures.dat";
// WinNet's interpolation between grid temperatures: the log of the rate linear in T9, and 0 when
// either neighbour lies below winnet_zero_below.
inline constexpr double winnet_zero_below = 1e-100;
double winnet_between(double t0, double r0, double t1, double r1, double t);

}  // namespace isorates
