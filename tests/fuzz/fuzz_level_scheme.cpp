// Level scheme: any bytes as the level scheme file, read and completed by set_up_network and, when that
// succeeds, one temperature of the rate calculation. The run may end with a stop (the level
// scheme's own messages) or a diagnostic; it must not crash, hang or touch memory it does not own.
// The first byte picks the isomer time cut, the temperature and whether the all-paths rates are
// computed as well (--all-paths).
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "input/decay_network.hpp"
#include "input/level_scheme.hpp"
#include "output/rate_tables.hpp"
#include "rates/effective_rates.hpp"
#include "textio/run_outcome.hpp"

using namespace isorates;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_scratch_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const double time_cuts[] = {1.0, 3600.0, 1e15, 1e-9, 0.0, -1.0};
    static const double temperatures[] = {1.0, 30.0, 1000.0};
    const double time_cut = time_cuts[data[0] % 6];
    const double kt = temperatures[(data[0] / 6) % 3];
    fuzz::write_file("scheme.sch", reinterpret_cast<const char*>(data) + 1, size - 1);

    model_state state;
    // Tables for a level count the fuzzer makes up are refused well below libFuzzer's own bound.
    state.allocation_ceiling = 64.0L * 1024 * 1024;
    state.all_paths = (data[0] / 18) % 2 == 1;
    state.lowest_multipole = (data[0] / 36) % 2 == 1;
    state.warnings.sink = nullptr;  // kept, not printed: thousands of inputs a second
    state.decay_file = "scheme.sch";
    state.output_prefix = "";
    state.time_cut = time_cut;
    state.lambda_cut = ln2 / time_cut;
    state.next_unit = units::first_output_unit;
    state.io.open_unknown(state.next_unit, "general_information.txt");
    state.files.general = state.next_unit++;
    state.io.open_unknown(state.next_unit, "weisskopf_approximation.txt");
    state.files.weisskopf = state.next_unit++;
    try {
        set_up_network(state);
        rates_at_kt rates;
        size_rates(state, rates, state.all_paths);
        rates.kt = kt;
        compute_rates(state, rates);
        report_nucleus_rate_lines(state, rates);
    } catch (const run_stopped&) {
    } catch (const run_failed&) {
    }
    return 0;
}
