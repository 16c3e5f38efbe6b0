/*
 * Opens and fills the slowest-mode table. open_slowest_mode_table takes the unit from
 * state.next_unit, records it in state.files.slowest_mode and writes a header whose columns depend
 * on state.all_paths. write_slowest_mode_row writes only while that unit is nonzero, so it stays
 * silent unless the table was opened first. Each row classifies the levels anew and calls
 * nucleus_slowest_mode with the two-step rates and, under all_paths, again with the all-paths
 * rates.
 */
#include "output/slowest_mode_table.hpp"

#include <cstdio>

#include "output/file_names.hpp"
#include "rates/slowest_mode.hpp"
#include "textio/record.hpp"
#include "textio/run_environment.hpp"

namespace isorates {

void open_slowest_mode_table(model_state& state) {
    if (!state.slowest_mode_table) return;
    const std::string path = output_path(state, nuclide_stem(state) + "_slowest_mode" + table_suffix(state));
    const int unit = state.next_unit;
    state.io.open_unknown(unit, path);
    ++state.next_unit;
    state.files.slowest_mode = unit;
    int long_lived = 0;
    // The count runs over internal level numbers 1..number_levels and is used only in the
    // standard-error message.
    for (int i = 1; i <= state.number_levels; ++i) long_lived += is_long_lived(state, i) ? 1 : 0;
    state.io.write(
        unit, record().text(state.all_paths ? " kT [keV]   slowest mode [1/s]   half-life [s]   all paths: slowest "
                                              "mode [1/s]   half-life [s]"
                                            : " kT [keV]   slowest mode [1/s]   half-life [s]"));
    print_standard_error("isorates: slowest mode of the %d long-lived level(s): %s\n", long_lived, path.c_str());
}

void write_slowest_mode_row(model_state& state, const rates_at_kt& rates) {
    // A unit of zero means the table was never opened.
    if (state.files.slowest_mode == 0) return;
    const level_classes classes = classify_levels(state);
    const double mode =
        nucleus_slowest_mode(state, classes, rates.lambda_transition_effective, rates.lambda_decay_effective);
    record row;
    row.real(rates.kt).real(mode).real(ln2 / mode);
    // The all-paths pair is appended after the two-step columns under the same state.all_paths
    // test that chose the header, so rows and header keep the same column count.
    if (state.all_paths) {
        const double all = nucleus_slowest_mode(state, classes, rates.all_paths.lambda_transition_effective,
                                                rates.all_paths.lambda_decay_effective);
        row.real(all).real(ln2 / all);
    }
    state.io.write(state.files.slowest_mode, row);
}

}  // namespace isorates
