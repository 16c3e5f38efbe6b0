// Names of the rate tables and plot scripts: zero-padded mass and level numbers, element symbols
// (with "NN" where no symbol exists), the Weisskopf suffix.
#include "output/file_names.hpp"

#include <gtest/gtest.h>

#include "rates/hand_made_scheme.hpp"

namespace isorates {
namespace {

struct name_case {
    const char* name;
    std::int32_t z, n;
    std::int32_t z_product, n_product;  // of channel 1
    int from, to;                       // the levels named
    const char* decay_table;
    const char* transition_table;
    const char* nucleus_table;
    const char* transition_plot;
    const char* decay_plot;
};

// GoogleTest prints a parameter in failure messages and test listings through this hook; printing
// only the case name stands in for its default byte dump of the struct.
void PrintTo(const name_case& c, std::ostream* os) { *os << c.name; }

class TableNames : public testing::TestWithParam<name_case> {};

// Each case checks the five name builders against one state, so a change to any shared piece, such
// as mass padding or symbol lookup, shows up in every name at once.
TEST_P(TableNames, AllFiveNames) {
    const name_case& c = GetParam();
    model_state s = test::hand_made_state(1, 1);
    // emplace, not `= "B"`: GCC 12 takes the assignment of a short literal to an optional string
    // for a copy of 2^63 bytes (-Wrestrict, GCC bug 105651).
    s.element_names[4].emplace("Be");
    // Symbols 4 and 5 give the two ends of the MassNine case, 009Be decaying to 009B; Z 150 and Z
    // 201 stay unnamed, so their cases expect "NN".
    s.element_names[5].emplace("B");
    // Z 200 is named but its product Z 199 is not, so one case shows "Zz" and "NN" side by side in
    // a decay table name.
    s.element_names[200].emplace("Zz");
    s.z = c.z;
    s.n = c.n;
    // The mass comes from z + n of the case, so the padding is driven by the case: 200 + 1034 =
    // 1234 keeps all four digits, while 4 + 5 = 9 pads to "009".
    s.a = c.z + c.n;
    // Only channel 1's product is set, and it is the channel the decay table name is asked for
    // below: 12 and 14 give "026Mg" in the Aluminium26 case.
    s.z_product(1) = c.z_product;
    s.n_product(1) = c.n_product;
    EXPECT_EQ(decay_table_name(s, c.from, 1), c.decay_table);
    EXPECT_EQ(transition_table_name(s, c.from, c.to), c.transition_table);
    EXPECT_EQ(nucleus_table_name(s), c.nucleus_table);
    EXPECT_EQ(transition_plot_name(s), c.transition_plot);
    // The plot names put the symbol before an unpadded mass, as in "Al26" or "NN1".
    EXPECT_EQ(decay_plot_name(s), c.decay_plot);
}

// The lambda names each instance after its case; GoogleTest accepts only letters, digits and
// underscores there, so every case name is written without spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableNames,
    testing::Values(name_case{"Aluminium26", 13, 13, 12, 14, 1, 2, "026Al_level_001_to_026Mg_effective_decay_wk.dat",
                              "026Al_level_001_to_level_002_effective_transition_wk.dat",
                              "026Al_effective_lifetime_wk.dat", "Al26_1_2.gle", "Al26_beta.gle"},
                    name_case{"MassNine", 4, 5, 5, 4, 1, 2, "009Be_level_001_to_009B_effective_decay_wk.dat",
                              "009Be_level_001_to_level_002_effective_transition_wk.dat",
                              "009Be_effective_lifetime_wk.dat", "Be9_1_2.gle", "Be9_beta.gle"},
                    name_case{"LevelAbove999HasAllItsDigits", 13, 13, 12, 14, 1000, 12345,
                              "026Al_level_1000_to_026Mg_effective_decay_wk.dat",
                              "026Al_level_1000_to_level_12345_effective_transition_wk.dat",
                              "026Al_effective_lifetime_wk.dat", "Al26_1_2.gle", "Al26_beta.gle"},
                    name_case{"MassAbove999HasAllItsDigits", 200, 1034, 199, 1035, 999, 1,
                              "1234Zz_level_999_to_1234NN_effective_decay_wk.dat",
                              "1234Zz_level_999_to_level_001_effective_transition_wk.dat",
                              "1234Zz_effective_lifetime_wk.dat", "Zz1234_1_2.gle", "Zz1234_beta.gle"},
                    name_case{"SymbolNotInTheFile", 150, 200, 151, 199, 1, 2,
                              "350NN_level_001_to_350NN_effective_decay_wk.dat",
                              "350NN_level_001_to_level_002_effective_transition_wk.dat",
                              "350NN_effective_lifetime_wk.dat", "NN350_1_2.gle", "NN350_beta.gle"},
                    name_case{"ProtonNumberAbove200", 201, 20, 202, 19, 1, 2,
                              "221NN_level_001_to_221NN_effective_decay_wk.dat",
                              "221NN_level_001_to_level_002_effective_transition_wk.dat",
                              "221NN_effective_lifetime_wk.dat", "NN221_1_2.gle", "NN221_beta.gle"},
                    name_case{"ProductWithNegativeProtonNumber", 0, 1, -1, 2, 1, 2,
                              "001NN_level_001_to_001NN_effective_decay_wk.dat",
                              "001NN_level_001_to_level_002_effective_transition_wk.dat",
                              "001NN_effective_lifetime_wk.dat", "NN1_1_2.gle", "NN1_beta.gle"}),
    [](const testing::TestParamInfo<name_case>& info) { return info.param.name; });

// The plot keys show the symbol padded to 20 characters; a missing one is "NN" padded alike.
TEST(TableNames, SymbolFieldForPlotKeys) {
    model_state s = test::hand_made_state(1, 1);
    // Z 13 takes its symbol from the state's element names; negative, unnamed and above-200 proton
    // numbers all fall back to "NN", padded to the same 20 characters.
    EXPECT_EQ(element_symbol_field(s, 13), "Al                  ");
    EXPECT_EQ(element_symbol_field(s, 150), "NN                  ");
    EXPECT_EQ(element_symbol_field(s, -3), "NN                  ");
    EXPECT_EQ(element_symbol_field(s, 201), "NN                  ");
}

}  // namespace
}  // namespace isorates
