// Opening the rate tables (names, order, units, headers, console lines) and writing their rows:
// the validity count, max_kt, and the range min_beta..max_beta of decay rates at valid kT.
#include "output/rate_tables.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "output/output_fixture.hpp"

namespace isorates {
namespace {

using test::lines_of;
using test::output_fixture;
using test::set_level;

// Each table file holds exactly one of these three header lines right after opening. The opening
// test picks the expected one from the table's name, and the row test prefixes it to the expected
// rows.
const std::string decay_header = " kT (keV)             effective decay rate (1/s)\n";
const std::string transition_header = " kT (keV)             effective transition rate (1/s)\n";
const std::string nucleus_header =
    " kT (keV)             effective decay rate of isotope (1/s)    effective half life of isotope (s)\n";

// A level counts as long-lived only when its lambda is below lambda_cut (1 here), so a lambda of
// exactly 1.0 makes the level intermediate.
struct opening_case {
    const char* name;
    std::vector<double> lambdas;  // lambda_cut is 1
    int channels;
    // The list ends with the nucleus table, which every case opens, so even a case with no
    // long-lived level lists one name.
    std::vector<std::string> tables;  // stored names in the order of opening, then the nucleus table
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const opening_case& c, std::ostream* os) { *os << c.name; }

class OpeningTables : public testing::TestWithParam<opening_case> {};

// Channel 1 leads to 26Mg, channel 2 to 26Si.
TEST_P(OpeningTables, OrderUnitsNamesHeadersAndConsole) {
    const opening_case& c = GetParam();
    const int n = static_cast<int>(c.lambdas.size());
    output_fixture f(n, c.channels);
    model_state& s = f.state;
    for (int i = 1; i <= n; ++i) set_level(s, i, 100.0 * (i - 1), 1, c.lambdas[i - 1]);
    // Rows are (proton, neutron) numbers: {12, 14} is 26Mg and {14, 12} is 26Si. Only the first
    // c.channels rows are read, so the NoChannels case sets none.
    const std::int32_t products[2][2] = {{12, 14}, {14, 12}};
    for (int r = 1; r <= c.channels; ++r) {
        s.z_product(r) = products[r - 1][0];
        s.n_product(r) = products[r - 1][1];
    }

    // console_of returns what open_rate_tables printed.
    const std::string console = test::console_of(s, [&] { open_rate_tables(s); });

    std::string expected_console;
    // The expected console lists one line per table in the order of opening, nucleus table
    // included. The two GLE script lines follow it.
    for (const std::string& name : c.tables) expected_console += " Output file: " + f.prefix + name + "\n";
    expected_console += " Gle file 1-2: " + f.prefix + "Al26_1_2.gle\n";
    expected_console += " Gle file beta: " + f.prefix + "Al26_beta.gle\n";
    EXPECT_EQ(console, expected_console);

    // Units 22 upwards in the order of opening; stored names without the directory.
    int unit = 22;
    // t walks c.tables in the expected order of opening: decay tables by level then channel, then
    // transition tables by ordered level pair. The nucleus table is left as the last entry.
    std::size_t t = 0;
    for (int i = 1; i <= n; ++i)
        for (int r = 1; r <= c.channels; ++r) {
            const rate_table* table = s.tables.find(table_kind::decay, i, r);
            // Written as a negated comparison, so a level exactly at the cut is skipped as well.
            // In the first case, level 3 (lambda 1.0) gets no table.
            if (!(s.lambda(i) < s.lambda_cut)) {
                EXPECT_EQ(table, nullptr) << i << ", " << r;
                continue;
            }
            // Stops the test before c.tables would be read past its end when more tables open than
            // the case lists.
            ASSERT_LT(t, c.tables.size());
            ASSERT_NE(table, nullptr) << i << ", " << r;
            EXPECT_EQ(table->unit, unit++) << i << ", " << r;
            EXPECT_EQ(table->name, c.tables[t++]);
        }
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
            const rate_table* table = s.tables.find(table_kind::transition, i, j);
            // Transition tables exist only between two distinct long-lived levels. In the first
            // case, levels 1 and 4 give 1 to 4 and then 4 to 1.
            if (i == j || !(s.lambda(i) < s.lambda_cut) || !(s.lambda(j) < s.lambda_cut)) {
                EXPECT_EQ(table, nullptr) << i << " to " << j;
                continue;
            }
            ASSERT_LT(t, c.tables.size());
            ASSERT_NE(table, nullptr) << i << " to " << j;
            EXPECT_EQ(table->unit, unit++) << i << " to " << j;
            EXPECT_EQ(table->name, c.tables[t++]);
        }
    // Units run on without gaps. In the first case the four decay tables take 22–25, the
    // transitions 26 and 27, and the nucleus table 28. The two scripts take 29 and 30, and
    // next_unit ends at 31.
    EXPECT_EQ(s.tables.nucleus()->unit, unit++);
    // The loops consume every name but the last, which is the nucleus table, hence t + 1.
    EXPECT_EQ(t + 1, c.tables.size());
    EXPECT_EQ(s.files.transition_plot, unit++);
    EXPECT_EQ(s.files.decay_plot, unit++);
    EXPECT_EQ(s.next_unit, unit);

    // Closing every unit first makes each file hold what was written to it before it is read.
    f.close();
    for (const std::string& name : c.tables) {
        // The header is chosen by a substring of the name. Names with neither substring, the
        // lifetime table here, get the nucleus header.
        const std::string expected = name.find("_effective_decay_") != std::string::npos       ? decay_header
                                     : name.find("_effective_transition") != std::string::npos ? transition_header
                                                                                               : nucleus_header;
        EXPECT_EQ(f.read(name), expected) << name;
    }
    // Both scripts are opened here but stay empty; nothing is written to them yet.
    EXPECT_EQ(f.read("Al26_1_2.gle"), "");
    EXPECT_EQ(f.read("Al26_beta.gle"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpeningTables,
    testing::Values(
        // Level 3 sits exactly at the cut: intermediate here, so it gets no table.
        opening_case{
            "TwoLongLivedLevelsAndOneAtTheCut",
            {1e-3, 5.0, 1.0, 1e-4},
            2,
            {"026Al_level_001_to_026Mg_effective_decay_wk.dat", "026Al_level_001_to_026Si_effective_decay_wk.dat",
             "026Al_level_004_to_026Mg_effective_decay_wk.dat", "026Al_level_004_to_026Si_effective_decay_wk.dat",
             "026Al_level_001_to_level_004_effective_transition_wk.dat",
             "026Al_level_004_to_level_001_effective_transition_wk.dat", "026Al_effective_lifetime_wk.dat"}},
        opening_case{"OnlyTheGroundStateLongLived",
                     {0.0, 5.0, 7.0},
                     2,
                     {"026Al_level_001_to_026Mg_effective_decay_wk.dat",
                      "026Al_level_001_to_026Si_effective_decay_wk.dat", "026Al_effective_lifetime_wk.dat"}},
        opening_case{"NoChannels",
                     {1e-3, 1e-4},
                     0,
                     {"026Al_level_001_to_level_002_effective_transition_wk.dat",
                      "026Al_level_002_to_level_001_effective_transition_wk.dat", "026Al_effective_lifetime_wk.dat"}},
        opening_case{"NoLongLivedLevel", {3.0, 5.0}, 2, {"026Al_effective_lifetime_wk.dat"}}),
    [](const testing::TestParamInfo<opening_case>& info) { return info.param.name; });

// Rows of three temperatures, set by hand. Levels: 1 long-lived, 2 intermediate (lambda 10),
// 3 exactly at the cut (intermediate here), 4 long-lived, 5 intermediate.
class TableRows : public testing::Test {
protected:
    // Five levels and two channels with the default cut of 1. Only levels 1 and 4 are long-lived,
    // which gives four decay tables, transitions 1 to 4 and 4 to 1, and the nucleus table.
    TableRows() : f(5, 2) {
        model_state& s = f.state;
        set_level(s, 1, 0, 1, 1e-3);
        set_level(s, 2, 100, 1, 10.0);
        set_level(s, 3, 200, 1, 1.0);
        set_level(s, 4, 300, 1, 1e-4);
        set_level(s, 5, 400, 1, 100.0);
        s.z_product(1) = 12;  // 26Mg
        s.n_product(1) = 14;
        s.z_product(2) = 14;  // 26Si
        s.n_product(2) = 12;
        test::console_of(s, [&] { open_rate_tables(s); });
    }

    struct step {
        double kt;
        // Only the number of pairs reaches the writer, through offending_pairs. The pairs
        // themselves just document which pairs are meant.
        std::vector<std::array<int, 2>> offending;  // pairs whose excitation exceeds lambda(i) / 10
        double decay_11, decay_12, decay_41, decay_42;
        // Element 0 is never read: write copies elements 1 to 5 into r.nucleus.
        std::array<double, 6> nucleus;
    };

    void write(const step& t) {
        model_state& s = f.state;
        rates_at_kt r;
        // Sizes the rate arrays for every path before single entries are set.
        size_rates(s, r, s.all_paths);
        r.kt = t.kt;
        // The kernel counts the offending pairs along with the excitation rates (tested there).
        r.offending_pairs = static_cast<int>(t.offending.size());
        r.lambda_decay_effective(1, 1) = t.decay_11;
        r.lambda_decay_effective(1, 2) = t.decay_12;
        r.lambda_decay_effective(4, 1) = t.decay_41;
        r.lambda_decay_effective(4, 2) = t.decay_42;
        // Transition rates of 2 kT and 3 kT show in each row which step wrote it. For example, kT
        // 2 gives 4 and 6.
        r.lambda_transition_effective(1, 4) = t.kt * 2;
        r.lambda_transition_effective(4, 1) = t.kt * 3;
        r.nucleus = {t.nucleus[1], t.nucleus[2], t.nucleus[3], t.nucleus[4], t.nucleus[5]};
        write_rate_rows(s, r);
    }

    output_fixture f;
};

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// One expected row: kT and one value, laid out by the same record formatter the expected lifetime
// rows use.
std::string row(double kt, double value) { return record().real(kt).real(value).line(); }

TEST_F(TableRows, ValidityCountMaxKtAndDecayRange) {
    model_state& s = f.state;
    // kT 1: one offending pair (level 3 at the cut counts as intermediate) is tolerated.
    write({1, {{3, 4}}, 2e-5, nan, 3e-7, 0.5, {0, 1, 2, 0, 4, 5}});
    // A single offending pair still counts as valid, so max_kt moves to 1.
    EXPECT_EQ(s.summary.max_kt, 1);
    // The minimum over 2e-5, NaN, 3e-7 and 0.5 is 3e-7, with the NaN ignored.
    EXPECT_EQ(s.summary.min_beta, 3e-7);  // the rates of kT 1 already count; a NaN rate changes nothing
    EXPECT_EQ(s.summary.max_beta, 0.5);
    // kT 2: two offending pairs: not valid, and its rates are not recorded.
    write({2, {{2, 4}, {3, 5}}, 1e-12, 1e-3, 1e-3, 1e3, {0, 1, 2, nan, 4, 5}});
    EXPECT_EQ(s.summary.max_kt, 1);
    EXPECT_EQ(s.summary.min_beta, 3e-7);
    EXPECT_EQ(s.summary.max_beta, 0.5);
    // kT 3: one offending pair again (level 5 has no higher level): valid again.
    write({3, {{2, 5}}, 1e-9, 1e-3, 1e-3, nan, {0, 1, 2, 1e-6, 4, 5}});
    EXPECT_EQ(s.summary.max_kt, 3);
    EXPECT_EQ(s.summary.min_beta, 1e-9);
    EXPECT_EQ(s.summary.max_beta, 0.5);
    // kT 4: three offending pairs.
    write({4, {{2, 3}, {3, 4}, {2, 5}}, 1e-30, 1e-3, 1e-3, 1e3, {0, 1, 2, 1e-6, 4, 5}});
    EXPECT_EQ(s.summary.max_kt, 3);
    EXPECT_EQ(s.summary.min_beta, 1e-9);
    f.close();

    // Rows are written at every kT, invalid ones included. Validity affects only the summary.
    EXPECT_EQ(f.read("026Al_level_001_to_026Mg_effective_decay_wk.dat"),
              decay_header + row(1, 2e-5) + row(2, 1e-12) + row(3, 1e-9) + row(4, 1e-30));
    EXPECT_EQ(f.read("026Al_level_001_to_026Si_effective_decay_wk.dat"),
              decay_header + row(1, nan) + row(2, 1e-3) + row(3, 1e-3) + row(4, 1e-3));
    EXPECT_EQ(f.read("026Al_level_004_to_026Mg_effective_decay_wk.dat"),
              decay_header + row(1, 3e-7) + row(2, 1e-3) + row(3, 1e-3) + row(4, 1e-3));
    EXPECT_EQ(f.read("026Al_level_004_to_026Si_effective_decay_wk.dat"),
              decay_header + row(1, 0.5) + row(2, 1e3) + row(3, nan) + row(4, 1e3));
    EXPECT_EQ(f.read("026Al_level_001_to_level_004_effective_transition_wk.dat"),
              transition_header + row(1, 2) + row(2, 4) + row(3, 6) + row(4, 8));
    EXPECT_EQ(f.read("026Al_level_004_to_level_001_effective_transition_wk.dat"),
              transition_header + row(1, 3) + row(2, 6) + row(3, 9) + row(4, 12));
    // Element 3, ln 2 / element 3 (infinite for 0, not a number for NaN), elements 4 and 5.
    const std::vector<std::string> nucleus = lines_of(f.read("026Al_effective_lifetime_wk.dat"));
    // The file holds the header line and one row per step, four rows in all.
    ASSERT_EQ(nucleus.size(), 5u);
    // lines_of drops the line ends, so one is added back before comparing with record().line().
    EXPECT_EQ(nucleus[1] + "\n", record().real(1).real(0).real(inf).real(4).real(5).line());
    EXPECT_EQ(nucleus[2] + "\n", record().real(2).real(nan).real(nan).real(4).real(5).line());
    EXPECT_EQ(nucleus[3] + "\n", record().real(3).real(1e-6).real(ln2 / 1e-6).real(4).real(5).line());
    // The formatter spells the infinite half life as "Infinity" and a NaN as "NaN".
    EXPECT_NE(nucleus[1].find("Infinity"), std::string::npos);
    EXPECT_NE(nucleus[2].find("NaN"), std::string::npos);
}

// Without any decay channel the range of decay rates keeps its start values.
TEST(TableRowsWithoutChannels, DecayRangeKeepsItsStartValues) {
    output_fixture f(2, 0);
    model_state& s = f.state;
    set_level(s, 1, 0, 1, 1e-3);
    set_level(s, 2, 100, 1, 1e-4);
    test::console_of(s, [&] { open_rate_tables(s); });
    for (int kt = 1; kt <= 3; ++kt) {
        rates_at_kt r;
        size_rates(s, r, s.all_paths);
        r.kt = kt;
        write_rate_rows(s, r);
    }
    EXPECT_EQ(s.summary.max_kt, 3);
    // With no channel there is no decay rate to compare, so 1e15 and 1e-20 stay. max_kt still
    // follows each valid kT up to 3.
    EXPECT_EQ(s.summary.min_beta, 1e15);
    EXPECT_EQ(s.summary.max_beta, 1e-20);
}

}  // namespace
}  // namespace isorates
