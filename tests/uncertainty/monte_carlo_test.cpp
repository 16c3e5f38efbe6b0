// The percentiles of the Monte Carlo: the same bytes at any thread count and block length, the
// central network's rates beside them, ordered percentiles, a network without estimates that
// gives its own rate at every percentile, and for one estimated link that carries a rate the
// closed form: the rate is proportional to the link's factor, so the percentiles of log10 R are
// those of the truncated normal the factor is drawn from. And the run: its file, and the values
// it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "input/decay_network.hpp"
#include "physics/estimate_policy.hpp"
#include "physics/strength_table.hpp"
#include "support/completed_network.hpp"
#include "support/run_binary.hpp"
#include "support/small_scheme.hpp"
#include "support/strength_draws.hpp"
#include "platform/counter_rng.hpp"
#include "uncertainty/monte_carlo.hpp"
#include "uncertainty/network_sampler.hpp"

namespace isorates {
namespace {

using test::run_binary;
using test::run_result;
using test::temp_dir;

struct completed {
    temp_dir dir;
    model_state s;
    explicit completed(const std::string& scheme, bool all_paths = true) {
        dir.write("t.sch", scheme);
        s.decay_file = (dir / "t.sch").string();
        s.time_cut = 1.0;
        s.lambda_cut = 0.6931471805599453 / s.time_cut;
        s.check_only = true;
        s.all_paths = all_paths;
        s.warnings.sink = nullptr;
        build_network(s);
    }
};

using test::one_estimate_scheme;
const std::string& one_estimate = one_estimate_scheme;

// Every half-life and branching given.
const std::string all_given =
    "26 30\n1\n1 1 -1 0.0\n3\n5 0.0 0.0 1.0 0.0 0\n7 100.0 2.0 1.0 3.5e-9 1\n0 5 0.0\n"
    "9 250.0 4.0 1.0 600.0 3\n0 7 20.0\n0 5 5.0\n1 1 75.0\n";

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(MonteCarlo, SameBytesAtAnyThreadCountAndBlockLength) {
    const completed c(test::deformed_scheme);
    const auto plan = make_sampling_plan(c.s, 2024);
    const std::vector<double> kts = {1, 10, 30, 86, 300, 1000};
    monte_carlo_options one;
    one.samples = 40;
    one.seed = 2024;
    one.threads = 1;
    one.all_paths = c.s.all_paths;
    monte_carlo_options two = one;
    two.threads = 2;
    two.block_budget = 1;  // one temperature per block: every sample drawn again for each
    const monte_carlo_result a = monte_carlo_percentiles(c.s, *plan, kts, one);
    const monte_carlo_result b = monte_carlo_percentiles(c.s, *plan, kts, two);
    EXPECT_TRUE(same_bits(a.percentiles, b.percentiles));
    EXPECT_TRUE(same_bits(a.central, b.central));
    // Ordered, and spread: some rate of the scheme moves with its estimates.
    bool spread = false;
    for (std::size_t k = 0; k < kts.size(); ++k)
        for (std::size_t r = 0; r < a.rates(); ++r) {
            const double* p = a.percentiles_at(k, r);
            for (int q = 0; q + 1 < 5; ++q) EXPECT_LE(p[q], p[q + 1]) << k << " " << r;
            spread = spread || p[4] > p[0];
        }
    EXPECT_TRUE(spread);
}

TEST(MonteCarlo, ANetworkWithoutEstimatesGivesItsOwnRate) {
    const completed c(all_given);
    const auto plan = make_sampling_plan(c.s, 1);
    monte_carlo_options options;
    options.samples = 25;
    options.all_paths = c.s.all_paths;
    const monte_carlo_result result = monte_carlo_percentiles(c.s, *plan, {5, 50, 500}, options);
    ASSERT_GT(result.rates(), 0u);
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t r = 0; r < result.rates(); ++r) {
            const double central = result.central_at(k, r);
            for (int q = 0; q < 5; ++q)
                EXPECT_TRUE(std::memcmp(&result.percentiles_at(k, r)[q], &central, sizeof(double)) == 0)
                    << k << " " << r << " " << q;
        }
}

TEST(MonteCarlo, OneEstimateCarryingARateGivesTheClosedFormBand) {
    const completed c(one_estimate);
    const auto plan = make_sampling_plan(c.s, 99);
    ASSERT_EQ(sampled_link_count(*plan), 1u);
    monte_carlo_options options;
    options.samples = 4000;
    options.all_paths = c.s.all_paths;
    const monte_carlo_result result = monte_carlo_percentiles(c.s, *plan, {30, 200}, options);
    // The central estimate is 1 W.u. (specified); the draws are the measured strengths'.
    const strength_group& e2 = strength_for(gamma_multipolarity::E2, 26);
    const double upper = std::log10(e2.rul_wu);
    const double s = median_sigma_log10(shipped_strengths(), gamma_multipolarity::E2, 26);
    for (rate_method method : {rate_method::two_step, rate_method::all_paths}) {
        const std::size_t r = result.find({method, 2, 1, 0});
        ASSERT_LT(r, result.rates()) << rate_method_name(method);
        for (std::size_t k = 0; k < 2; ++k) {
            const double central = result.central_at(k, r);
            ASSERT_GT(central, 0) << rate_method_name(method);
            for (int q = 0; q < 5; ++q) {
                const double p = reported_percentiles[static_cast<std::size_t>(q)];
                const double expected = test::strength_quantile(p, e2.median_log10_wu, e2.sigma_log10, s, upper);
                // Standard error of a percentile of 4000 draws: at most about 0.04 sigma at 2.5 %.
                EXPECT_NEAR(std::log10(result.percentiles_at(k, r)[q] / central), expected, 0.06 * e2.sigma_log10)
                    << rate_method_name(method) << " kT " << result.kts[k] << " p " << p;
            }
        }
    }
    // The decays of the long-lived levels rest on no estimate: no band.
    const std::size_t decay = result.find({rate_method::all_paths, 1, 0, 1});
    ASSERT_LT(decay, result.rates());
    EXPECT_EQ(result.percentiles_at(0, decay)[0], result.percentiles_at(0, decay)[4]);
}

TEST(MonteCarlo, TheBandIsTheDatasWhateverThePolicy) {
    // 85Kr (41 levels: equal spins the specified policy leaves without a photon, E1s it puts at
    // 1 W.u., far above anything measured), completed under each policy: the central rates
    // differ, the percentiles of the same seed do not (to the rounding of the rates a level
    // without half-life scales with its decay constant), and so the central rate's place in the
    // band moves.
    const std::filesystem::path scheme = std::filesystem::path(ISORATES_SOURCE_DIR) / "examples" / "85Kr.sch";
    std::ifstream in(scheme);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    std::vector<monte_carlo_result> results;
    for (estimate_policy policy :
         {estimate_policy::specified, estimate_policy::lowest_multipole, estimate_policy::systematics}) {
        const test::completed_network c(text, "", policy);
        const decay_network& central = c.s;
        monte_carlo_options options;
        options.samples = 40;
        options.seed = 7;
        options.all_paths = true;
        results.push_back(monte_carlo_percentiles(central, *make_sampling_plan(central, 7), {10, 30, 100}, options));
    }
    const monte_carlo_result& a = results[0];
    for (std::size_t other = 1; other < results.size(); ++other) {
        const monte_carlo_result& b = results[other];
        ASSERT_EQ(a.labels, b.labels);
        bool central_differs = false, rank_differs = false;
        for (std::size_t i = 0; i < a.percentiles.size(); ++i)
            EXPECT_NEAR(a.percentiles[i], b.percentiles[i], 1e-12 * std::fabs(a.percentiles[i])) << other << " " << i;
        for (std::size_t i = 0; i < a.central.size(); ++i) {
            central_differs =
                central_differs || std::fabs(a.central[i] - b.central[i]) > 1e-6 * std::fabs(a.central[i]);
            rank_differs = rank_differs || a.central_rank[i] != b.central_rank[i];
        }
        EXPECT_TRUE(central_differs) << other;
        EXPECT_TRUE(rank_differs) << other;
    }
}

TEST(MonteCarlo, TheCentralValuesPlaceInItsBand) {
    const std::vector<double> sorted = {1, 2, 2, 3, NAN};
    struct {
        double value, rank;
    } cases[] = {{0.5, 0}, {1, 0.125}, {2, 0.5}, {2.5, 0.75}, {3, 0.875}, {9, 1}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(rank_in_sorted(sorted, c.value), c.rank) << c.value;
    EXPECT_TRUE(std::isnan(rank_in_sorted(sorted, NAN)));
    EXPECT_TRUE(std::isnan(rank_in_sorted({NAN}, 1)));
    EXPECT_TRUE(outside_band(0.02) && outside_band(0.98) && !outside_band(0.025) && !outside_band(0.5));
}

TEST(MonteCarlo, PercentilesInterpolateAndSortNotANumberLast) {
    std::vector<double> v = {4, NAN, 1, 3, 2};
    sort_with_nan_last(v);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[3], 4);
    EXPECT_TRUE(std::isnan(v[4]));
    const std::vector<double> sorted = {1, 2, 3, 4, 5};
    EXPECT_EQ(sorted_percentile(sorted, 0.5), 3);
    EXPECT_DOUBLE_EQ(sorted_percentile(sorted, 0.16), 1.64);
    EXPECT_EQ(sorted_percentile(sorted, 1.0), 5);
    EXPECT_EQ(sorted_percentile({HUGE_VAL, HUGE_VAL}, 0.3), HUGE_VAL);
}

// The lines of a file without its comment lines.
std::vector<std::string> data_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

TEST(MonteCarlo, ARunWritesItsPercentilesAndRefusesBadValues) {
    temp_dir dir;
    dir.install_element_symbols();
    dir.mkdir("output");
    dir.write("t.sch", one_estimate);
    const run_result r = run_binary(dir, {"t.sch", "--all-paths", "--uncertainty=30", "--seed=5"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string csv = dir.read("output/026Al_uncertainty.csv");
    const std::vector<std::string> lines = data_lines(csv);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0],
              "method,kT_keV,quantity,from_id,from_keV,to,to_keV,rate_per_s,p2_5,p16,p50,p84,p97_5,central_percentile");
    // Standard error: the thermalization temperature's band of the isomer, by both methods.
    for (const char* method : {"two-step", "all-paths"})
        EXPECT_NE(r.err.find(std::string("thermalization of ID 1 (0 keV) and isomer ID 2 (450 keV) (") + method +
                             "): central "),
                  std::string::npos)
            << r.err;
    // Per temperature: each method's two transitions, two decays, the nucleus and its one product.
    EXPECT_EQ(lines.size(), 1u + 1000u * 2u * 6u);
    // The central column is the table's rate (the all-paths table at kT = 30 keV, row 30).
    std::string expected_row;
    for (const std::string& line : lines)
        if (line.rfind("all-paths,30,transition,2,450,1,0,", 0) == 0) expected_row = line;
    ASSERT_FALSE(expected_row.empty());
    const std::string table = dir.read("output/026Al_level_002_to_level_001_effective_transition_allpaths.dat");
    const std::vector<std::string> rows = data_lines(table);
    std::istringstream row30(rows.at(30));  // the header, then kT = 1, 2, ...
    double kt = 0, rate = 0;
    row30 >> kt >> rate;
    ASSERT_EQ(kt, 30);
    const double central =
        std::strtod(expected_row.c_str() + std::strlen("all-paths,30,transition,2,450,1,0,"), nullptr);
    EXPECT_NEAR(central / rate, 1.0, 1e-15);
    // The same seed, the same bytes.
    temp_dir again;
    again.install_element_symbols();
    again.mkdir("output");
    again.write("t.sch", one_estimate);
    ASSERT_EQ(run_binary(again, {"t.sch", "--all-paths", "--uncertainty=30", "--seed=5"}).status, 0);
    EXPECT_EQ(again.read("output/026Al_uncertainty.csv"), csv);

    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"t.sch", "--uncertainty=0"},
                                               {"t.sch", "--uncertainty=12x"},
                                               {"t.sch", "--uncertainty=2000000"},
                                               {"t.sch", "--uncertainty=10", "--seed=-3"},
                                               {"t.sch", "--seed=3"}}) {
        temp_dir bad;
        bad.install_element_symbols();
        bad.mkdir("output");
        bad.write("t.sch", one_estimate);
        const run_result refused = run_binary(bad, args);
        EXPECT_EQ(refused.status, 2) << args.back();
        EXPECT_NE(refused.err.find("isorates: "), std::string::npos) << args.back();
        for (const std::string& file : bad.files()) EXPECT_NE(file.rfind("output/", 0), 0u) << file;
    }
}

}  // namespace
}  // namespace isorates
