// Which links a rate hangs on: the elasticities d ln R / d ln p of every effective rate of the
// example nuclei, by both methods. Two properties prove them: every rate is homogeneous of degree
// one in the parameters (scale every gamma and decay rate by f and every rate scales by f), so the
// elasticities of a rate sum to 1; and each agrees with a central finite difference of the rate
// recomputed by the library with the parameter moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "input/decay_network.hpp"
#include "physics/example_runs.hpp"
#include "support/completed_network.hpp"
#include "output/analysis_files.hpp"
#include "uncertainty/links.hpp"
#include "support/text_words.hpp"
#include "uncertainty/sensitivity.hpp"

namespace isorates {
namespace {

const auto& examples = test::example_nuclei;
// The default temperatures, and 2 keV, where the Boltzmann weights of the examples span more than
// a double holds and the chain is solved in rates rather than balanced flows.
const double temperatures[] = {2.0, 10.0, 30.0, 86.0};
const rate_method methods[] = {rate_method::two_step, rate_method::all_paths};

// An example's completed network and its links.
struct example_network {
    decay_network state;  // a copy of its own, which the finite differences move and restore
    std::vector<network_link> links;
    explicit example_network(const std::string& nucleus)
        : state(test::example_network(nucleus)), links(network_links(state, false)) {}
    static example_network& of(const std::string& nucleus) {
        static std::map<std::string, std::unique_ptr<example_network>> cache;
        auto& slot = cache[nucleus];
        if (!slot) slot = std::make_unique<example_network>(nucleus);
        return *slot;
    }
};

bool usable(const rate_sensitivity& s) { return s.rate > 0 && std::isfinite(s.rate); }

class example_sensitivities : public ::testing::TestWithParam<const char*> {};

TEST_P(example_sensitivities, ElasticitiesOfEveryRateSumToOne) {
    example_network& net = example_network::of(GetParam());
    for (double kt : temperatures)
        for (rate_method method : methods) {
            const std::vector<rate_sensitivity> all = compute_sensitivities(net.state, net.links, kt, method);
            ASSERT_FALSE(all.empty());
            int checked = 0;
            for (const rate_sensitivity& s : all) {
                // The rate is the one the run's tables hold.
                EXPECT_EQ(s.rate, effective_rate(net.state, s.key, kt)) << rate_key_label(s.key);
                if (!usable(s)) continue;
                ASSERT_EQ(s.elasticity.size(), net.links.size());
                double sum = 0;
                for (double e : s.elasticity) sum += e;
                EXPECT_NEAR(sum, 1.0, 1e-9) << "kT " << kt << " keV, " << rate_key_label(s.key) << ", rate " << s.rate;
                ++checked;
            }
            EXPECT_GT(checked, 0) << "kT " << kt << " " << rate_method_name(method);
        }
}

// R(p (1 + h)) and R(p (1 - h)) with the level's decay constant and branchings moved as the
// derivatives take them; d ln R / d ln p to O(h^2).
double finite_difference(decay_network& state, const network_link& link, const rate_key& key, double kt, double rate) {
    const double h = 1e-4;
    double up = 0, down = 0;
    {
        const link_perturbation moved(state, link, 1 + h);
        up = effective_rate(state, key, kt);
    }
    {
        const link_perturbation moved(state, link, 1 - h);
        down = effective_rate(state, key, kt);
    }
    return (up - down) / (2 * h * rate);
}

TEST_P(example_sensitivities, LargestElasticitiesAgreeWithFiniteDifferences) {
    example_network& net = example_network::of(GetParam());
    for (double kt : temperatures)
        for (rate_method method : methods)
            for (const rate_sensitivity& s : compute_sensitivities(net.state, net.links, kt, method)) {
                if (!usable(s)) continue;
                // The three largest, and the largest negative one (a competing way out) if any.
                std::vector<std::size_t> order(net.links.size());
                for (std::size_t p = 0; p < order.size(); ++p) order[p] = p;
                std::partial_sort(order.begin(), order.begin() + std::min<std::size_t>(3, order.size()), order.end(),
                                  [&](std::size_t a, std::size_t b) {
                                      return std::fabs(s.elasticity[a]) > std::fabs(s.elasticity[b]);
                                  });
                std::vector<std::size_t> chosen(order.begin(), order.begin() + std::min<std::size_t>(3, order.size()));
                const auto lowest = std::min_element(s.elasticity.begin(), s.elasticity.end());
                if (*lowest < -1e-3) chosen.push_back(static_cast<std::size_t>(lowest - s.elasticity.begin()));
                for (std::size_t p : chosen) {
                    const double numeric = finite_difference(net.state, net.links[p], s.key, kt, s.rate);
                    EXPECT_NEAR(s.elasticity[p], numeric, 1e-4)
                        << "kT " << kt << " keV, " << rate_key_label(s.key) << ", link " << net.links[p].from << " -> "
                        << (net.links[p].is_gamma() ? net.links[p].to : -net.links[p].channel);
                }
            }
}

INSTANTIATE_TEST_SUITE_P(Examples, example_sensitivities, ::testing::ValuesIn(examples));

// The perturbation leaves the network as it found it, to the bit.
TEST(LinkPerturbation, RestoresTheLevel) {
    example_network& net = example_network::of("26Al");
    const rate_key key{rate_method::all_paths, 1, 2, 0};
    const double before = effective_rate(net.state, key, 30);
    for (const network_link& link : net.links) {
        const link_perturbation moved(net.state, link, 3.0);
    }
    EXPECT_EQ(effective_rate(net.state, key, 30), before);
}

// The file through the program: header, rows of both methods, and a bad temperature refused
// before anything is written.
TEST(SensitivityFile, WrittenByTheRunAndRefusedWithABadTemperature) {
    test::temp_dir dir;
    dir.install_element_symbols();
    dir.mkdir("output");
    dir.write("26Al.sch", test::read_file_bytes(test::example_scheme("26Al")));
    const test::run_result run = test::run_binary(dir, {"26Al.sch", "--all-paths", "--sensitivity=30"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(dir.exists("output/026Al_sensitivity.csv")) << run.err;
    const std::string file = dir.read("output/026Al_sensitivity.csv");
    // A comment line names the methods and the estimates, then the columns.
    ASSERT_EQ(file.rfind("# elasticities d ln(rate) / d ln(link rate); methods: two-step", 0), 0u) << file;
    const std::string csv = file.substr(file.find('\n') + 1);
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "method,kT_keV,quantity,from_id,from_keV,to,to_keV,link,link_from_id,link_from_keV,link_to,"
              "link_to_keV,provenance,elasticity");
    // Every row has fourteen fields (the last key cell of a decay link is empty), a method, a
    // non-zero elasticity; both methods and the nucleus appear.
    std::istringstream rows(csv.substr(csv.find('\n') + 1));
    std::string row;
    bool two_step = false, all_paths = false, nucleus = false;
    while (std::getline(rows, row)) {
        std::vector<std::string> fields;
        std::stringstream split(row);
        std::string field;
        while (std::getline(split, field, ',')) fields.push_back(field);
        ASSERT_EQ(fields.size(), 14u) << row;
        EXPECT_EQ(fields[1], "30") << row;
        two_step = two_step || fields[0] == "two-step";
        all_paths = all_paths || fields[0] == "all-paths";
        nucleus = nucleus || fields[3] == "nucleus";
        EXPECT_TRUE(fields[7] == "gamma" || fields[7] == "decay") << row;
        EXPECT_NE(std::strtod(fields[13].c_str(), nullptr), 0.0) << row;
    }
    EXPECT_TRUE(two_step && all_paths && nucleus);
    EXPECT_NE(run.err.find("isorates: sensitivity kT 30 keV, all-paths ID 1 (0 keV) -> ID 2 (228.305 keV): rate "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("estimated share"), std::string::npos);

    test::temp_dir bad;
    bad.install_element_symbols();
    bad.mkdir("output");
    bad.write("26Al.sch", test::read_file_bytes(test::example_scheme("26Al")));
    const test::run_result refused = test::run_binary(bad, {"26Al.sch", "--sensitivity=abc"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--sensitivity=abc"), std::string::npos) << refused.err;
    EXPECT_EQ(bad.files(), (std::vector<std::string>{"26Al.sch", "element_symbols.txt"}));
}

// One set of rows per temperature: a kT given twice in any spelling is refused (its rows would be
// written twice and a rate's elasticities add up to 2), as is anything but a decimal number; the
// rows of two temperatures are those of each alone.
TEST(SensitivityFile, EachTemperatureOnceAndOnlyDecimalNumbers) {
    auto run_with = [](const std::string& option, test::run_result& result) {
        test::temp_dir dir;
        dir.install_element_symbols();
        dir.mkdir("output");
        dir.write("26Al.sch", test::read_file_bytes(test::example_scheme("26Al")));
        result = test::run_binary(dir, {"26Al.sch", option});
        return dir.exists("output/026Al_sensitivity.csv") ? dir.read("output/026Al_sensitivity.csv") : std::string();
    };
    const struct {
        const char* option;
        const char* message;
    } refused[] = {
        {"--sensitivity=30,30.0,3e1", "\"30\" and \"30.0\" are the same temperature; give each kT once"},
        {"--sensitivity=10,3e1,30", "\"3e1\" and \"30\" are the same temperature"},
        {"--sensitivity=0x1e", "(\"0x1e\" is not one)"},
        {"--sensitivity=+30", "(\"+30\" is not one)"},
        {"--sensitivity= 30", "(\" 30\" is not one)"},
        {"--sensitivity=inf", "(\"inf\" is not one)"},
        {"--sensitivity=30,", "(\"\" is not one)"},
        {"--sensitivity=1e400", "(\"1e400\" is not one)"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.option);
        test::run_result result;
        EXPECT_EQ(run_with(c.option, result), "");
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    test::run_result both, ten, thirty;
    const std::vector<std::string> rows = test::lines_of(run_with("--sensitivity=3e1,10", both));
    ASSERT_EQ(both.status, 0) << both.err;
    const std::vector<std::string> rows_10 = test::lines_of(run_with("--sensitivity=10", ten));
    const std::vector<std::string> rows_30 = test::lines_of(run_with("--sensitivity=30.0", thirty));
    ASSERT_FALSE(rows_30.size() < 3 || rows_10.size() < 3);
    // The comment line and the header once, then the rows of each temperature.
    std::vector<std::string> expected(rows_30.begin(), rows_30.end());
    expected.insert(expected.end(), rows_10.begin() + 2, rows_10.end());
    EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace isorates
