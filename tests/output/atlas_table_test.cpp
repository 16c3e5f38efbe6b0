// The thermalization temperature of the atlas and the round trip of its CSV rows.
#include "chart/atlas_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace isorates {
namespace {

TEST(AtlasTable, ThermalizationTemperature) {
    // Rates at kT = 1..5 keV.
    struct therm_case {
        const char* name;
        std::vector<double> up, down, ground_decay, isomer_decay;
        std::optional<int> kt;
    };
    const therm_case cases[] = {
        {"both directions must win",
         {1e-20, 1e-3, 1e-3, 1, 1},
         {1, 1, 1e-3, 1, 1},
         {1e-14, 1e-14, 1e-14, 1e-14, 1e-14},
         {1e-2, 1e-2, 1e-2, 1e-2, 1e-2},
         2},
        // A stable ground state and an isomer that decays only by gammas: both destruction rates
        // are 0, so only the age of the universe decides.
        {"rates below one per age of the universe do not count",
         {1e-200, 1e-19, 2.29e-18, 2.31e-18, 1},
         {1e-190, 1e-18, 1e-17, 1e-16, 1},
         {0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0},
         4},
        {"equal is not more", {1, 1, 1, 1, 1}, {2, 2, 2, 2, 2}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, std::nullopt},
        {"never", {0, 0, 0, 0, 0}, {5, 5, 5, 5, 5}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, std::nullopt},
    };
    for (const therm_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thermalization_kt({c.up, c.down, c.ground_decay, c.isomer_decay}), c.kt);
    }
}

TEST(AtlasTable, CsvRowsReadBack) {
    atlas_row row;
    row.nuclide = "180Ta";
    row.z = 73;
    row.n = 107;
    row.levels = 108;
    row.long_lived = 2;
    row.isomer_kev = "77.200";
    row.isomer_spin_parity = "9-";
    row.therm_all_paths = 12;
    row.status = "stopped";
    row.message = "a message, with \"quotes\"\nand a line break";
    row.isomer_half_life_source = "measured";
    row.ground_half_life_source = "none";
    row.long_lived_by_estimates =
        "61.900 keV 1/2-: no estimate reaches it; 90.000 keV 3+: estimated half-life 1.0e+00 s";
    const std::string line = atlas_csv_line(row);
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_NE(line.find(",\"a message, with \"\"quotes\"\" and a line break\","), std::string::npos) << line;
    atlas_row back;
    ASSERT_TRUE(parse_atlas_csv_line(line, back));
    EXPECT_EQ(atlas_csv_line(back), line);
    EXPECT_FALSE(back.therm_two_step.has_value());
    EXPECT_EQ(back.therm_all_paths, 12);
    EXPECT_EQ(back.long_lived_by_estimates, row.long_lived_by_estimates);
    for (const char* bad : {"", "26Al,13", "26Al,x,13,35,2,,,,,,,,,ok,,,,z013.dat,0", "\"open"})
        EXPECT_FALSE(parse_atlas_csv_line(bad, back)) << bad;
    // As many header fields as row fields.
    const std::string header = atlas_csv_header();
    const std::string plain = atlas_csv_line(atlas_row{});
    EXPECT_EQ(std::count(header.begin(), header.end(), ','), std::count(plain.begin(), plain.end(), ','));
    const std::string header_with = atlas_csv_header(true);
    const std::string plain_with = atlas_csv_line(atlas_row{}, true);
    EXPECT_EQ(std::count(header_with.begin(), header_with.end(), ','),
              std::count(plain_with.begin(), plain_with.end(), ','));

    // With the columns of --uncertainty: a row with its band reads back with it, a row without one
    // (a nuclide without an isomer) without.
    atlas_row banded = row;
    banded.uncertainty = atlas_row::sampled{{"10", "12", "15.5"}, {"", "", ""}, "0.977", "1", "50", "2"};
    for (const atlas_row& r : {banded, row}) {
        const std::string with = atlas_csv_line(r, true);
        ASSERT_TRUE(parse_atlas_csv_line(with, back));
        EXPECT_EQ(back.uncertainty.has_value(), r.uncertainty.has_value());
        EXPECT_EQ(atlas_csv_line(back, true), with);
    }
    // A row written before the central percentiles (two columns fewer) reads back without them, and
    // so does one written before two_step_valid_to_kT too.
    const std::string with = atlas_csv_line(banded, true);
    const std::string before_rank = with.substr(0, with.rfind(",50,2\n")) + "\n";
    ASSERT_TRUE(parse_atlas_csv_line(before_rank, back));
    ASSERT_TRUE(back.uncertainty.has_value());
    EXPECT_EQ(back.uncertainty->share_down_kt30, "1");
    EXPECT_EQ(back.uncertainty->therm_two_step_central, "");
    EXPECT_EQ(back.uncertainty->therm_all_paths_central, "");
}

}  // namespace
}  // namespace isorates
