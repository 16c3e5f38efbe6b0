// A run with far more rate tables than the process may hold open descriptors: every table must
// still end up with its header and 1000 rows.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "support/run_binary.hpp"
#include "support/small_scheme.hpp"

namespace isorates {
namespace {

using test::many_isomers_scheme;

// Lowers the soft limit on open descriptors for the runs started while it lives; the child
// inherits it.
class descriptor_limit {
public:
    explicit descriptor_limit(rlim_t limit) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = limit < saved_.rlim_max ? limit : saved_.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~descriptor_limit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    descriptor_limit(const descriptor_limit&) = delete;
    descriptor_limit& operator=(const descriptor_limit&) = delete;

private:
    rlimit saved_{};
};

struct table_check {
    int tables = 0;
    int incomplete = 0;
    std::string first_incomplete;
};

// Every rate table (name ending in _wk.dat): its header record and 1000 rows, kT 1 first and 1000
// last.
table_check check_tables(const test::temp_dir& dir) {
    table_check result;
    for (const std::string& name : dir.files()) {
        if (name.size() < 7 || name.compare(name.size() - 7, 7, "_wk.dat") != 0) continue;
        ++result.tables;
        const std::string content = dir.read(name);
        std::size_t lines = 0;
        for (char c : content) lines += (c == '\n');
        const bool complete = lines == 1001 && content.rfind(" kT (keV)             effective ", 0) == 0 &&
                              content.find("\n   1.0000000000000000 ") != std::string::npos &&
                              content.find("\n   1000.0000000000000 ") != std::string::npos && content.back() == '\n';
        if (!complete && result.incomplete++ == 0) result.first_incomplete = name;
    }
    return result;
}

int count_lines_starting(const std::string& text, const std::string& start) {
    int count = 0;
    for (std::size_t at = text.find("\n" + start); at != std::string::npos; at = text.find("\n" + start, at + 1))
        ++count;
    return count;
}

void run_many_isomers(int long_lived, rlim_t limit, double seconds_allowed) {
    test::temp_dir dir;
    dir.install_element_symbols();
    dir.write("levels/many.sch", many_isomers_scheme(long_lived));
    dir.mkdir("output/r");

    const auto start = std::chrono::steady_clock::now();
    test::run_result run;
    {
        descriptor_limit lowered(limit);
        run = test::run_binary(dir, {"-", "many.sch", "1", "r"}, "", 120.0);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(run.status, 0) << run.err;

    const int decay_tables = 3 * long_lived, transition_tables = long_lived * (long_lived - 1);
    EXPECT_EQ(count_lines_starting(run.out, " Output file: "), decay_tables + transition_tables + 1);
    EXPECT_NE(run.out.find(" Maximum temperature with valid assumptions: "), std::string::npos);
    const table_check tables = check_tables(dir);
    EXPECT_EQ(tables.tables, decay_tables + transition_tables + 1);
    EXPECT_EQ(tables.incomplete, 0) << "first incomplete table: " << tables.first_incomplete;
    EXPECT_TRUE(dir.exists("output/r/Al26_1_2.gle"));
    EXPECT_TRUE(dir.exists("output/r/Al26_beta.gle"));
    EXPECT_LT(seconds, seconds_allowed) << long_lived << " long-lived levels";
    std::printf("%d long-lived levels, %d tables, descriptor limit %d: %.2f s\n", long_lived,
                decay_tables + transition_tables + 1, static_cast<int>(limit), seconds);
}

// 40 long-lived levels and 3 channels: 1560 transition tables and 120 decay tables, with 1024
// descriptors.
TEST(DescriptorLimit, FortyLongLivedLevelsUnderTheDefaultLimit) { run_many_isomers(40, 1024, 60.0); }

// A hundred long-lived levels: 9900 transition tables and 300 decay tables (about 520 MB), ten
// times the descriptor limit. Measured at about 7 s; the bound only guards against a run that
// has become far slower (200 levels, 40405 tables and 2.1 GB, take about 40 s and are left out).
TEST(DescriptorLimit, HundredLongLivedLevelsUnderTheDefaultLimit) { run_many_isomers(100, 1024, 60.0); }

}  // namespace
}  // namespace isorates
