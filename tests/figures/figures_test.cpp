// The figure scripts: the elasticities of the coupling that the level-scheme figure draws, the
// option values, and the data a run's scripts carry against the tables it wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <tuple>
#include <string>

#include "figures/figures.hpp"
#include "rates/hand_made_scheme.hpp"
#include "support/run_binary.hpp"

namespace isorates::test {
namespace {

// Ground state and isomer (long-lived) below three short-lived levels that cascade into both:
// paths g -> k -> m and g -> k -> l -> m all contribute.
model_state cascade_scheme() {
    model_state s = hand_made_state(5, 1, 1.0);
    set_level(s, 1, 0, 11, 0);
    set_level(s, 2, 100, 1, 1e-3);
    set_level(s, 3, 300, 5, 1e8);
    set_level(s, 4, 450, 7, 1e9);
    set_level(s, 5, 700, 3, 1e10);
    count_isomers(s);
    // Gamma rates of each short-lived level; branchings are their shares of its total decay.
    const double gammas[6][6] = {{}, {}, {0, 2e-4}, {0, 3e7, 7e7}, {0, 1e8, 4e8, 5e8}, {0, 2e9, 3e9, 1e9, 4e9}};
    for (int i = 2; i <= 5; ++i) {
        double total = 0;
        for (int j = 1; j < i; ++j) total += gammas[i][j];
        s.lambda_decay(i, 1) = i == 2 ? 8e-4 : 0;
        total += s.lambda_decay(i, 1);
        for (int j = 1; j < i; ++j) {
            s.lambda_transition(i, j) = gammas[i][j];
            s.transition(i, j) = gammas[i][j] / total;
        }
        s.decay(i, 1) = s.lambda_decay(i, 1) / total;
    }
    return s;
}

TEST(Coupling, TheLinksDrawnCarryElasticitiesThatSumToOneByEitherMethod) {
    model_state s = cascade_scheme();
    for (const bool all_paths : {false, true}) {
        s.all_paths = all_paths;
        for (const double kt : {3.0, 30.0, 150.0}) {
            SCOPED_TRACE(std::string(all_paths ? "all paths" : "two-step") + ", kT = " + std::to_string(kt));
            const coupling_at_kt c = coupling_between_long_lived(s, kt);
            ASSERT_EQ(c.lower, 1);
            ASSERT_EQ(c.upper, 2);
            EXPECT_EQ(c.all_paths, all_paths);
            const rates_at_kt r = rates_at(s, kt);
            EXPECT_EQ(c.effective,
                      all_paths ? r.all_paths.lambda_transition_effective(1, 2) : r.lambda_transition_effective(1, 2));
            double sum = 0;
            bool through_cascade = false;
            for (const link_elasticity& l : c.links) {
                sum += l.elasticity;
                through_cascade = through_cascade || (l.channel == 0 && l.lower > 2);  // between short-lived levels
            }
            EXPECT_NEAR(sum, 1.0, 1e-9);
            EXPECT_TRUE(through_cascade) << "no link between two short-lived levels carries the rate";
        }
    }
}

TEST(Coupling, FewerThanTwoLongLivedLevelsGiveNoLinks) {
    model_state s = cascade_scheme();
    s.lambda(2) = 1e5;  // the isomer becomes short-lived
    count_isomers(s);
    const coupling_at_kt c = coupling_between_long_lived(s, 30);
    EXPECT_EQ(c.lower, 0);
    EXPECT_TRUE(c.links.empty());
}

TEST(FigureOptions, ValuesAreCheckedAndNamedInTheMessage) {
    struct kt_case {
        const char* text;
        bool ok;
    };
    for (const kt_case& c : {kt_case{"30", true}, kt_case{"1", true}, kt_case{"1000", true}, kt_case{"0.5", false},
                             kt_case{"1001", false}, kt_case{"30keV", false}, kt_case{"nan", false}}) {
        double kt = -1;
        const std::string error = parse_figure_kt(c.text, kt);
        EXPECT_EQ(error.empty(), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
        }
    }
    struct range_case {
        const char* text;
        bool ok;
    };
    for (const range_case& c :
         {range_case{"8:30", true}, range_case{"0.5:2", true}, range_case{"30:8", false}, range_case{"8", false},
          range_case{":30", false}, range_case{"0:30", false}, range_case{"8:inf", false}}) {
        double low = 0, high = 0;
        EXPECT_EQ(parse_highlight(c.text, low, high).empty(), c.ok) << c.text;
    }
}

// A coupling of hand-made links between levels 1 (ground state) and 2 (isomer): (upper, lower,
// ln of the equilibrium flux), with elasticities that do not follow the fluxes.
coupling_at_kt links_between(std::initializer_list<std::tuple<int, int, double>> links) {
    coupling_at_kt c;
    c.lower = 1;
    c.upper = 2;
    for (const auto& [upper, lower, log_flux] : links) {
        link_elasticity l;
        l.upper = upper;
        l.lower = lower;
        l.log_flux = log_flux;
        l.elasticity = 1.0 / (1.0 + log_flux * log_flux);
        c.links.push_back(l);
    }
    return c;
}

TEST(StrongestChain, FollowsTheLinksWhoseWeakestCarriesTheMostFlux) {
    struct chain_case {
        const char* what;
        coupling_at_kt coupling;
        std::vector<int> chain;
    };
    const double none = -INFINITY;
    const std::vector<chain_case> cases = {
        {"a direct link alone", links_between({{2, 1, -5}}), {1, 2}},
        // Up through 3 and 4 and down to the isomer (the 26Al pattern: g -> 417 -> 1058 -> m) beats a
        // weak direct link, though its links point every way.
        {"a cascade over a weak direct link",
         links_between({{2, 1, -40}, {3, 1, -3}, {4, 3, -6}, {4, 2, -2}}),
         {1, 3, 4, 2}},
        // The widest chain, not the one with the strongest first link: 1-5 is strong, 5-2 weak.
        {"the bottleneck decides", links_between({{5, 1, 0}, {5, 2, -30}, {3, 1, -8}, {3, 2, -9}}), {1, 3, 2}},
        // Of two chains with the same bottleneck, the one with fewer links.
        {"fewest links at the same bottleneck",
         links_between({{3, 1, -1}, {4, 3, -1}, {4, 2, -1}, {5, 1, -1}, {5, 2, -1}}),
         {1, 5, 2}},
        {"links without rate join nothing", links_between({{3, 1, -1}, {3, 2, none}}), {}},
        {"no chain at all", links_between({{3, 1, -1}, {4, 2, -1}}), {}},
    };
    for (const chain_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(strongest_chain(c.coupling), c.chain);
    }
    coupling_at_kt decays = links_between({{2, 1, -1}});
    decays.links[0].channel = 1;  // a decay is no link between levels
    EXPECT_TRUE(strongest_chain(decays).empty());
}

TEST(StrongestChain, JoinsGroundStateAndIsomerOfACascadeByEitherMethod) {
    model_state s = cascade_scheme();
    for (const bool all_paths : {false, true}) {
        s.all_paths = all_paths;
        const std::vector<int> chain = strongest_chain(coupling_between_long_lived(s, 30));
        ASSERT_GE(chain.size(), 2u);
        EXPECT_EQ(chain.front(), 1);
        EXPECT_EQ(chain.back(), 2);
    }
}

TEST(FigureScripts, TheLevelSchemeTemperatureIsCheckedBeforeTheRun) {
    temp_dir dir;
    dir.install_element_symbols();
    dir.mkdir("output");
    dir.write("26Al.sch", read_file_bytes(std::filesystem::path(ISORATES_SOURCE_DIR) / "examples" / "26Al.sch"));
    struct refused {
        std::vector<std::string> arguments;
        const char* says;
    };
    for (const refused& c : {refused{{"--figures", "--figures-kt=2000", "26Al.sch"}, "--figures-kt=\"2000\""},
                             refused{{"--figures-kt=30", "26Al.sch"}, "give it with --figures"}}) {
        const run_result r = run_binary(dir, c.arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(dir.exists("output/general_information.txt"));
    }
}

}  // namespace
}  // namespace isorates::test
