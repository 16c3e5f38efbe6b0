// The atlas makes its rows of the rates the temperature loop shows it, not of the tables read back.
// What it keeps must be, double for double, what the tables hold: a run with three long-lived
// levels and three channels (so the decay sums add several tables, and there are two isomers and
// a slowest mode of three levels) is recorded on one thread and on two (the loop's two paths),
// its tables are read here, then removed, and the record alone must give the same rates.
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chart/atlas_table.hpp"
#include "output/all_paths_tables.hpp"
#include "output/file_names.hpp"
#include "run/driver.hpp"
#include "textio/run_outcome.hpp"
#include "support/run_binary.hpp"
#include "support/small_scheme.hpp"

namespace isorates {
namespace {

// Column `column` (from 1) of every row of a table after its header.
std::vector<double> column_of(const std::string& path, int column) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::string line;
    std::getline(in, line);
    std::vector<double> values;
    while (std::getline(in, line)) {
        const char* p = line.data();
        const char* const end = p + line.size();
        double value = 0;
        for (int k = 1; k <= column; ++k) {
            while (p < end && *p == ' ') ++p;
            p = std::from_chars(p, end, value).ptr;
        }
        values.push_back(value);
    }
    return values;
}

struct recorded_run {
    test::temp_dir dir;
    model_state state;
    atlas_rate_record record;
};

void run_recorded(recorded_run& r, int threads) {
    r.dir.install_element_symbols();
    r.dir.write("levels/scheme.sch", test::many_isomers_scheme(3));
    r.dir.mkdir("output/run");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(r.dir.path());
    r.state.arguments = {"-", "scheme.sch", "1e3", "run"};
    r.state.all_paths = true;
    r.state.io.console_sink = [](std::string_view) {};
    run_settings settings;
    settings.loop.threads = threads;
    settings.loop.show_progress = false;
    settings.loop.observe = [&r](const model_state& s, const rates_at_kt& rates) { r.record.take(s, rates); };
    run(r.state, settings);
    std::filesystem::current_path(previous);
}

std::string table_file(const recorded_run& r, bool all_paths, table_kind kind, int level, int target) {
    const rate_table* table = r.state.tables.find(kind, level, target);
    EXPECT_NE(table, nullptr) << level << " " << target;
    const std::string name = all_paths ? all_paths_table_name(table->name) : table->name;
    return (r.dir.path() / output_path(r.state, name)).string();
}

std::vector<double> decay_sum_of_tables(const recorded_run& r, bool all_paths, int level) {
    std::vector<double> sum(1000, 0.0);
    for (int channel = 1; channel <= r.state.number_reaction_types; ++channel) {
        const std::vector<double> rates = column_of(table_file(r, all_paths, table_kind::decay, level, channel), 2);
        for (std::size_t k = 0; k < sum.size(); ++k) sum[k] += rates.at(k);
    }
    return sum;
}

TEST(AtlasRateRecord, HoldsWhatTheTablesHold) {
    for (int threads : {1, 2}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        recorded_run r;
        run_recorded(r, threads);
        ASSERT_EQ(r.state.number_reaction_types, 3);
        struct expected_pair {
            bool all_paths;
            int isomer;
            thermalization_rates rates;
        };
        std::vector<expected_pair> pairs;
        for (bool all_paths : {false, true})
            for (int isomer : {2, 3}) {
                thermalization_rates t;
                t.ground_to_isomer = column_of(table_file(r, all_paths, table_kind::transition, 1, isomer), 2);
                t.isomer_to_ground = column_of(table_file(r, all_paths, table_kind::transition, isomer, 1), 2);
                t.ground_decay = decay_sum_of_tables(r, all_paths, 1);
                t.isomer_decay = decay_sum_of_tables(r, all_paths, isomer);
                pairs.push_back({all_paths, isomer, t});
            }
        const std::vector<double> nucleus_half_life = column_of(
            (r.dir.path() / output_path(r.state, all_paths_table_name(nucleus_table_name(r.state)))).string(), 3);
        std::vector<double> transition_kt30(9, 0.0), decay_kt30(3, 0.0);
        for (int a = 1; a <= 3; ++a) {
            decay_kt30[a - 1] = decay_sum_of_tables(r, true, a).at(29);
            for (int b = 1; b <= 3; ++b)
                if (a != b)
                    transition_kt30[(a - 1) * 3 + (b - 1)] =
                        column_of(table_file(r, true, table_kind::transition, a, b), 2).at(29);
        }

        // From here on the record alone.
        std::filesystem::remove_all(r.dir.path() / "output");
        for (const expected_pair& p : pairs) {
            SCOPED_TRACE(std::string(p.all_paths ? "all paths" : "two-step") + ", isomer " + std::to_string(p.isomer));
            const thermalization_rates got = r.record.thermalization(p.all_paths, p.isomer);
            EXPECT_EQ(got.ground_to_isomer, p.rates.ground_to_isomer);
            EXPECT_EQ(got.isomer_to_ground, p.rates.isomer_to_ground);
            EXPECT_EQ(got.ground_decay, p.rates.ground_decay);
            EXPECT_EQ(got.isomer_decay, p.rates.isomer_decay);
            EXPECT_EQ(thermalization_kt(got), thermalization_kt(p.rates));
        }
        for (int kt : {1, 10, 30, 86, 1000})
            EXPECT_EQ(r.record.nucleus_half_life(kt), nucleus_half_life.at(kt - 1)) << kt;
        EXPECT_EQ(r.record.nucleus_half_life(1001), std::nullopt);
        std::vector<double> transition, decay;
        r.record.slowest_mode_rates_kt30({1, 2, 3}, transition, decay);
        EXPECT_EQ(transition, transition_kt30);
        EXPECT_EQ(decay, decay_kt30);
        // A level the run has no table of (a short-lived one) has no rates to give.
        EXPECT_THROW(r.record.thermalization(true, 4), run_failed);
    }
}

}  // namespace
}  // namespace isorates
