// The two GLE scripts, record by record: the kT axis end, the decay plot's y limits, the pair and
// level they plot, the beta channels and their dataset labels.
#include "output/plot_scripts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "output/output_fixture.hpp"
#include "output/rate_tables.hpp"

namespace isorates {
namespace {

using test::lines_of;
using test::output_fixture;
using test::set_level;

struct scripts {
    std::string transition, decay;
};

// Lays out the levels (lambda_cut is 1) and channels (product proton and neutron numbers), opens
// the tables, sets the running results and writes both scripts.
scripts write_scripts(output_fixture& f, const std::vector<double>& lambdas,
                      const std::vector<std::array<std::int32_t, 2>>& products, double max_kt, double min_beta,
                      double max_beta) {
    model_state& s = f.state;
    for (int i = 1; i <= s.number_levels; ++i) set_level(s, i, 100.0 * (i - 1), 1, lambdas[i - 1]);
    for (int r = 1; r <= s.number_reaction_types; ++r) {
        s.z_product(r) = products[r - 1][0];
        s.n_product(r) = products[r - 1][1];
    }
    test::console_of(s, [&] { open_rate_tables(s); });
    s.summary.max_kt = max_kt;
    s.summary.min_beta = min_beta;
    s.summary.max_beta = max_beta;
    write_plot_scripts(s);
    f.close();
    return {f.read("Al26_1_2.gle"), f.read("Al26_beta.gle")};
}

const std::string head =
    " size 20 12\n"
    " amove 3 2\n"
    " begin graph\n"
    "   nobox\n"
    "   fullsize\n"
    "   size 14 8.\n";

const std::string transition_head = head +
                                    "    title \"^{          26 }Al - internal transitions\" hei 0.7\n"
                                    "    ytitle \"\\lambda_{IT} (1/s)\" hei 0.6\n"
                                    "    xtitle \"kT (keV)\" hei 0.6\n"
                                    "    xaxis min 1 max   60.0000000    \n"
                                    "    yaxis min 1e-20 max 1e10 log\n"
                                    "    x2axis off\n"
                                    "    y2axis off\n"
                                    "    xlabels hei 0.6\n"
                                    "    ylabels hei 0.6\n"
                                    "    key pos tl hei 0.6\n";

const std::string decay_head = head +
                               "    title \"^{          26 }Al - \\beta - decays\"  hei 0.7\n"
                               "    ytitle \"\\lambda_{\\beta} (1/s)\"  hei 0.6\n"
                               "    xtitle \"kT (keV)\"  hei 0.6\n"
                               "    xaxis min 1 max   60.0000000    \n"
                               "    yaxis min   9.99999997E-07  max   10.0000000      log\n"
                               "    xlabels hei 0.6\n"
                               "    ylabels hei 0.6\n"
                               "    x2axis off\n"
                               "    y2axis off\n"
                               "    key pos tl hei 0.6\n";

// Levels 1 and 3 long-lived; channel 1 a beta decay (to 26Si), channel 2 alpha-like (to 22Na).
TEST(PlotScripts, PairAndBetaChannelRecordByRecord) {
    output_fixture f(3, 2);
    const scripts out = write_scripts(f, {1e-3, 5.0, 1e-4}, {{14, 12}, {11, 11}}, 50, 3e-6, 0.5);

    EXPECT_EQ(out.transition,
              transition_head +
                  "    data 026Al_level_001_to_level_003_effective_transition_wk.dat d4=c1,c2 ignore 1\n"
                  "    data 026Al_level_003_to_level_001_effective_transition_wk.dat d6=c1,c2 ignore 1\n"
                  "    d6 line lstyle 1 lwidth 0.1 color firebrick key \"^{          26 }Al                  , IT: "
                  "Iso \\rightarrow GS\"\n"
                  "    d4 line lstyle 4 lwidth 0.1 color black key     \"^{          26 }Al                  , IT: "
                  "GS \\rightarrow Iso\"\n"
                  " end graph\n");
    EXPECT_EQ(out.decay, decay_head +
                             "    data 026Al_level_001_to_026Si_effective_decay_wk.dat d1 =c1,c2 ignore 1\n"
                             "  d1  line lstyle           1  lwidth 0.1 color black key     \"^{          26 }Al "
                             "\\rightarrow ^{          26 }Si\"\n"
                             " end graph\n");
}

// Fewer than two long-lived levels: no pair; no beta channel: no plotted level. Each script then
// has its first sixteen records and "end graph" only, the y limits still computed.
TEST(PlotScripts, NoPairAndNoBetaChannel) {
    output_fixture f(2, 2);
    const scripts out = write_scripts(f, {1e-3, 5.0}, {{11, 11}, {13, 12}}, 50, 3e-6, 0.5);
    EXPECT_EQ(out.transition, transition_head + " end graph\n");
    EXPECT_EQ(out.decay, decay_head + " end graph\n");
}

// The plotted level is the first long-lived one; only its beta channels appear (a nucleus has two
// beta products, so two of the hundred channels), labelled " d12" and, with three digits, " d100".
TEST(PlotScripts, DatasetLabelsOfTwoAndThreeDigitChannels) {
    output_fixture f(3, 100);
    std::vector<std::array<std::int32_t, 2>> products;
    for (std::int32_t r = 1; r <= 100; ++r) products.push_back({11, 11 - r});  // alpha-like, each its own product
    products[12 - 1] = {14, 12};
    products[100 - 1] = {12, 14};
    const scripts out = write_scripts(f, {5.0, 1e-3, 1e-4}, products, 50, 3e-6, 0.5);
    EXPECT_EQ(out.decay,
              decay_head +
                  "    data 026Al_level_002_to_026Si_effective_decay_wk.dat d12=c1,c2 ignore 1\n"
                  "  d12 line lstyle          12  lwidth 0.1 color black key     \"^{          26 }Al \\rightarrow ^{"
                  "          26 }Si\"\n"
                  "    data 026Al_level_002_to_026Mg_effective_decay_wk.dat d100=c1,c2 ignore 1\n"
                  "  d100 line lstyle         100  lwidth 0.1 color black key     \"^{          26 }Al \\rightarrow "
                  "^{          26 }Mg\"\n"
                  " end graph\n");
}

TEST(PlotScripts, DatasetLabelLayout) {
    EXPECT_EQ(dataset_label(1), " d1 ");
    EXPECT_EQ(dataset_label(3), " d3 ");
    EXPECT_EQ(dataset_label(9), " d9 ");
    EXPECT_EQ(dataset_label(10), " d10");
    EXPECT_EQ(dataset_label(12), " d12");
    EXPECT_EQ(dataset_label(99), " d99");
    EXPECT_EQ(dataset_label(100), " d100");
}

// Record 10 (both scripts) and record 11 (decay script) from max_kt, min_beta and max_beta.
struct axis_case {
    const char* name;
    double max_kt, min_beta, max_beta;
    const char* axis_end;
    const char* lower;
    const char* upper;
};

void PrintTo(const axis_case& c, std::ostream* os) { *os << c.name; }

class PlotAxes : public testing::TestWithParam<axis_case> {};

TEST_P(PlotAxes, AxisEndAndYLimits) {
    const axis_case& c = GetParam();
    output_fixture f(1, 1);
    const scripts out = write_scripts(f, {1e-3}, {{14, 12}}, c.max_kt, c.min_beta, c.max_beta);
    const auto transition = lines_of(out.transition), decay = lines_of(out.decay);
    ASSERT_GE(transition.size(), 11u);
    ASSERT_GE(decay.size(), 11u);
    const std::string axis = std::string("    xaxis min 1 max ") + c.axis_end;
    EXPECT_EQ(transition[9], axis);
    EXPECT_EQ(decay[9], axis);
    EXPECT_EQ(decay[10], std::string("    yaxis min ") + c.lower + "  max " + c.upper + "  log");
}

const double inf = std::numeric_limits<double>::infinity();
const char* const axis30 = "  30.0000000    ";
const char* const axis100 = "  100.000000    ";
const char* const ten_to_minus_6 = "  9.99999997E-07";
const char* const ten = "  10.0000000    ";

INSTANTIATE_TEST_SUITE_P(
    Cases, PlotAxes,
    testing::Values(
        // The start values: 10^13 below, 10^-19 above.
        axis_case{"MaxKt0StartValues", 0, 1e15, 1e-20, axis30, "  9.99999983E+12", "  1.00000003E-19"},
        axis_case{"MaxKt15", 15, 3e-6, 0.5, axis30, ten_to_minus_6, ten},
        axis_case{"MaxKt50", 50, 3e-6, 0.5, "  60.0000000    ", ten_to_minus_6, ten},
        axis_case{"MaxKt95", 95, 3e-6, 0.5, axis100, ten_to_minus_6, ten},
        axis_case{"MaxKt1000", 1000, 3e-6, 0.5, axis100, ten_to_minus_6, ten},
        // No logarithm for rates of 0 or less: exponents -20 and -19.
        axis_case{"ZeroRates", 50, 0.0, 0.0, "  60.0000000    ", "  9.99999968E-21", "  1.00000003E-19"},
        axis_case{"NegativeRates", 50, -1e-5, -2.0, "  60.0000000    ", "  9.99999968E-21", "  1.00000003E-19"},
        // Clamped to 10^-38..10^38; an infinite rate must not reach an undefined conversion.
        axis_case{"ClampedTinyAndInfinite", 50, 1e-300, inf, "  60.0000000    ", "  9.99999935E-39",
                  "  1.00000007E+38"},
        axis_case{"ClampedHugeAndTiny", 50, 1e300, 1e-300, "  60.0000000    ", "  1.00000007E+38", "  9.99999935E-39"}),
    [](const testing::TestParamInfo<axis_case>& info) { return info.param.name; });

}  // namespace
}  // namespace isorates
