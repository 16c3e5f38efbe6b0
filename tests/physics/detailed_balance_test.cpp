// Detailed balance of the thermal excitation rates on the real level schemes of examples/.
//
// In a plasma of temperature kT the photon bath lifts a nucleus from level j to a higher level i
// at the rate that makes the two fluxes equal in thermal equilibrium (Ward & Fowler, ApJ 238, 266
// (1980), eq. 3; Gupta & Meyer, PRC 64, 025805 (2001)):
//     g_j lambda_up(j -> i) = g_i lambda_gamma(i -> j) exp(-(E_i - E_j) / kT),   g = 2J + 1.
// Checked for every pair of levels of each real nucleus, with its gamma rates as completed by the
// Weisskopf estimates, over the whole temperature grid from 1 keV (where the Boltzmann factors of
// most pairs underflow) to 1000 keV.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "input/decay_network.hpp"
#include "physics/example_runs.hpp"
#include "rates/thermal_excitation.hpp"
#include "run/config.hpp"

namespace isorates {
namespace {

// Runs the set-up phases of a run on an example scheme in a temporary working directory (they
// read element_symbols.txt there and open the report and the Weisskopf file in output/).
class working_directory {
public:
    explicit working_directory(const std::filesystem::path& path) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~working_directory() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }

private:
    std::filesystem::path previous_;
};

class detailed_balance : public ::testing::TestWithParam<const char*> {};

TEST_P(detailed_balance, every_excitation_rate_balances_its_gamma_decay) {
    const std::string nucleus = GetParam();
    test::temp_dir dir;
    dir.install_element_symbols();
    dir.mkdir("output");
    dir.write(nucleus + ".sch", test::read_file_bytes(test::example_scheme(nucleus)));
    working_directory cwd(dir.path());
    model_state state;
    state.arguments = {nucleus + ".sch"};
    configure_run(state);
    set_up_network(state);
    const int n = state.number_levels;
    ASSERT_GT(n, 20);

    rates_at_kt rates;
    rate_workspace workspace;
    size_rates(state, rates, state.all_paths);
    int nonzero_rates = 0;
    for (double kt : {1.0, 3.0, 10.0, 25.0, 35.0, 86.0, 300.0, 1000.0}) {
        rates.kt = kt;
        compute_thermal_excitation(state, rates, workspace);
        for (int from = 1; from <= n; ++from) {
            for (int to = 1; to <= n; ++to) {
                const double up = rates.lambda_kt(from, to);
                ASSERT_TRUE(std::isfinite(up) && up >= 0) << "kT " << kt << ", " << from << " -> " << to << ": " << up;
                if (to <= from) {
                    // Excitation only leads upward; the downward rates are the gamma rates.
                    ASSERT_EQ(up, 0.0) << "kT " << kt << ", " << from << " -> " << to;
                    continue;
                }
                const double gamma = state.lambda_transition(to, from);  // from the upper level down
                const double boltzmann = std::exp(-(state.e_level(to) - state.e_level(from)) / kt);
                const double expected = state.g_level(to) / state.g_level(from) * gamma * boltzmann;
                if (up != 0) ++nonzero_rates;
                if (!(gamma > 0)) {
                    ASSERT_EQ(up, 0.0) << "kT " << kt << ", " << from << " -> " << to << ": no gamma to balance";
                } else if (expected < 1e-290) {
                    // Boltzmann factor at or near underflow: only the order of magnitude is defined.
                    ASSERT_LE(up, 1e-280) << "kT " << kt << ", " << from << " -> " << to;
                } else {
                    ASSERT_NEAR(up, expected, 1e-12 * expected) << "kT " << kt << ", " << from << " -> " << to;
                }
            }
        }
        // The probability of leaving by the level's own decay rather than by excitation.
        for (int i = 1; i <= n; ++i) {
            double out = 0;
            for (int j = i + 1; j <= n; ++j) out += rates.lambda_kt(i, j);
            if (state.lambda(i) > 0) {
                const double s = state.lambda(i) / (state.lambda(i) + out);
                ASSERT_NEAR(rates.stellar_renormalization_factor(i), s, 1e-12 * s) << "kT " << kt << ", level " << i;
            }
        }
    }
    EXPECT_GT(nonzero_rates, n);  // the hot grid points excite most pairs that have a gamma link
}

INSTANTIATE_TEST_SUITE_P(examples, detailed_balance,
                         ::testing::Values("26Al", "34Cl", "85Kr", "113Cd", "115In", "152Eu", "176Lu", "180Ta"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name(1, 'n');
                             name.append(info.param);
                             return name;
                         });

}  // namespace
}  // namespace isorates
