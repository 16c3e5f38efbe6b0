// RIPL-3 importer: any bytes as an element file. The listing of its isotopes and the import of the
// first one listed (or of 26Al when none is), with the level count, energy limit and spin policy
// picked by the first byte, may end with a diagnostic naming the file and line; they must not
// crash, hang or touch memory they do not own, and a scheme written must hold a level.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "input/ripl_import.hpp"
#include "textio/run_outcome.hpp"

using namespace isorates;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);
    ripl_import_options options;
    options.nuclide = "26Al";
    options.nmax = data[0] % 4 == 0 ? 0 : data[0] % 50;
    options.emax_kev = data[0] & 0x40 ? 1000.0 : -1.0;
    options.spins = data[0] & 0x80 ? ripl_spin_policy::strict : ripl_spin_policy::ripl;
    try {
        for (const ripl_nuclide& nuclide : list_ripl_nuclides("fuzz.dat", content)) {
            options.nuclide = nuclide.nuclide;
            break;
        }
    } catch (const run_failed&) {
    }
    try {
        const ripl_import_result result = import_ripl("fuzz.dat", content, options);
        if (result.levels.empty() || result.scheme.empty()) std::abort();
    } catch (const run_failed&) {
    }
    return 0;
}
