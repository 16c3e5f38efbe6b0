// Structure file: any bytes as the structure file of a small deformed-nucleus scheme, read and
// applied by the completion under the systematic policy. The run may end with a diagnostic naming
// a record; it must not crash, hang or touch memory it does not own. The first byte picks the
// policy.
#include <cstdint>
#include <string>

#include "../support/small_scheme.hpp"
#include "fuzz_support.hpp"
#include "input/decay_network.hpp"
#include "physics/estimate_policy.hpp"
#include "textio/run_outcome.hpp"

using namespace isorates;

namespace {

// The 176Lu-like scheme of the structure tests.
const std::string& scheme = isorates::test::deformed_scheme;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_scratch_directory();
    fuzz::write_file("scheme.sch", scheme.data(), scheme.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const estimate_policy policies[] = {estimate_policy::specified, estimate_policy::lowest_multipole,
                                               estimate_policy::systematics};
    fuzz::write_file("scheme.structure", reinterpret_cast<const char*>(data) + 1, size - 1);
    model_state state;
    state.check_only = true;
    state.warnings.sink = nullptr;
    state.decay_file = "scheme.sch";
    state.time_cut = 1.0;
    state.lambda_cut = ln2;
    set_estimate_policy(state, policies[data[0] % 3]);
    state.estimates.structure_file = "scheme.structure";
    try {
        build_network(state);
    } catch (const run_stopped&) {
    } catch (const run_failed&) {
    }
    return 0;
}
