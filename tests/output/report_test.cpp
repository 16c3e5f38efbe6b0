// The five records of the general information file and the console line on the highest valid
// temperature.
#include "output/report.hpp"

#include <gtest/gtest.h>

#include "output/output_fixture.hpp"

namespace isorates {
namespace {

// Only max_kt changes between cases; record5 and console are the expected fifth record and console
// line for it.
struct report_case {
    double max_kt;
    const char* record5;
    const char* console;
};

class GeneralReport : public testing::TestWithParam<report_case> {};

TEST_P(GeneralReport, RecordsAndConsoleLine) {
    const report_case& c = GetParam();
    // The cut is ln 2 over the time cut. The fourth record prints time_cut itself, 111.0326.
    test::output_fixture f(7, 1, ln2 / 111.0326);
    f.state.time_cut = 111.0326;
    // Both counts are set by hand, and the report prints them as given. The total of 7 comes from
    // the fixture's seven levels.
    f.state.number_isomers = 3;
    f.state.number_intermediate = 4;
    f.state.summary.max_kt = c.max_kt;

    // Writing the report also prints the line on the highest valid temperature to the console.
    const std::string console = test::console_of(f.state, [&] { write_report(f.state); });
    f.close();

    EXPECT_EQ(console, c.console);
    EXPECT_EQ(f.read("general_information.txt"),
              std::string(" Total number of states                          :           7\n"
                          " Number of long-lived states                     :           3\n"
                          " Number of intermediate states                   :           4\n"
                          " Isomer cut (s)                                  :   111.03260000000000     \n") +
                  c.record5);
}

INSTANTIATE_TEST_SUITE_P(
    MaxKt, GeneralReport,
    testing::Values(report_case{0, " Maximum temperature with valid assumptions (keV):           0\n",
                                " Maximum temperature with valid assumptions:            0  keV\n"},
                    report_case{1000, " Maximum temperature with valid assumptions (keV):        1000\n",
                                " Maximum temperature with valid assumptions:         1000  keV\n"}),
    [](const testing::TestParamInfo<report_case>& info) {
        // Names each case after its integer max_kt, such as MaxKt1000.
        return "MaxKt" + std::to_string(static_cast<int>(info.param.max_kt));
    });

}  // namespace
}  // namespace isorates
