#pragma once
// Test support: a level scheme read and completed into its decay network in memory, as the check
// mode does it (no output file): time cut 1 s, an estimate policy and an optional structure file.
//
//   const test::completed_network net(scheme_text, "K 1 7\n", estimate_policy::systematics);
//   net.s.lambda_transition(2, 1)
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

}  // namespace isorates::test
