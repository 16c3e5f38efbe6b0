#pragma once
// Test support: a level scheme read and completed into its decay network in memory, as the check
// mode does it (no output file): time cut 1 s, an estimate policy and an optional structure file.
//
//   const test::completed_network net(scheme_text, "K 1 7\n", estimate_policy::systematics);
//   net.s.lambda_transition(2, 1)
//   const model_state& central = test::example_network("180Ta");  // examples/180Ta.sch completed
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "input/decay_network.hpp"
#include "physics/estimate_policy.hpp"
#include "support/run_binary.hpp"

namespace isorates::test {

struct completed_network {
    temp_dir dir;
    model_state s;
    explicit completed_network(const std::string& scheme, const std::string& structure = "",
                               estimate_policy policy = estimate_policy::specified) {
        dir.write("t.sch", scheme);
        s.decay_file = (dir / "t.sch").string();
        s.time_cut = 1.0;
        s.lambda_cut = 0.6931471805599453 / s.time_cut;
        s.check_only = true;
        s.warnings.sink = nullptr;
        set_estimate_policy(s, policy);
        if (!structure.empty()) {
            dir.write("t.structure", structure);
            s.estimates.structure_file = (dir / "t.structure").string();
        }
        build_network(s);
    }
};

// The completed network of an example of examples/, with its structure file where it has one, as a
// run in scheme-file mode completes it (time cut from the scheme's first record); made once per
// process.
inline const model_state& example_network(const std::string& nucleus) {
    static std::map<std::string, std::unique_ptr<model_state>> cache;
    std::unique_ptr<model_state>& slot = cache[nucleus];
    if (!slot) {
        slot = std::make_unique<model_state>();
        model_state& state = *slot;
        const std::filesystem::path scheme =
            std::filesystem::path(ISORATES_SOURCE_DIR) / "examples" / (nucleus + ".sch");
        std::ifstream in(scheme);
        double z = 0, n = 0, time_cut = 0;
        in >> z >> n >> time_cut;
        state.decay_file = scheme.string();
        state.time_cut = time_cut;
        state.lambda_cut = 0.6931471805599453 / time_cut;
        state.check_only = true;
        state.warnings.sink = nullptr;
        std::filesystem::path structure = scheme;
        structure.replace_extension(".structure");
        if (std::filesystem::exists(structure)) state.estimates.structure_file = structure.string();
        build_network(state);
    }
    return *slot;
}

// The nine examples.
inline constexpr const char* example_nuclei[] = {"26Al",  "34Cl",  "85Kr",  "113Cd", "115In",
                                                 "152Eu", "176Lu", "178Hf", "180Ta"};

}  // namespace isorates::test
