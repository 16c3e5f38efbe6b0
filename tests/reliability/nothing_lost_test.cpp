// Nothing lost: an output file from an earlier run keeps its content until this run writes its
// first record to it, so a run that stops on bad input, or fails before its tables are written,
// leaves the earlier results as they were; and a run never writes or creates its input files.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "reliability/reliability_support.hpp"

namespace {

using namespace isorates::test;
namespace fs = std::filesystem;

// A run that ends before writing a record to a file leaves that file as the earlier run left it:
// a stop in the level scheme checks, a diagnostic on a malformed value, a level scheme that is
// missing, a run refused for its size.
TEST(NothingLost, EarlierResultsSurviveARunThatEndsEarly) {
    struct bad_run {
        const char* what;
        std::string scheme;  // replaces levels/t.sch; empty: the file is removed
        int status;
    } cases[] = {
        {"unsorted levels (a stop)", "26 30\n0\n2\n5 100 0 1 0 0\n7 0 2 1 1e-9 0\n", 1},
        {"level ID out of range (a stop)", "26 30\n0\n1\n5000000 0 0 1 0 0\n", 1},
        {"malformed product energy (a diagnostic)", "26 30\n1\n1 1 -1 x\n0\n", 2},
        {"level count beyond memory", "26 30\n0\n2000000000\n", 2},
        {"missing level scheme", "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        prepare_run(dir, small_scheme);
        ASSERT_EQ(run_scheme(dir).status, 0);
        const auto before = snapshot(dir);
        ASSERT_GE(before.size(), 10u);
        if (c.scheme.empty())
            fs::remove(dir / "levels/t.sch");
        else
            dir.write("levels/t.sch", c.scheme);
        run_result r = run_scheme(dir);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        auto after = snapshot(dir);
        after.erase("levels/t.sch");
        auto expected = before;
        expected.erase("levels/t.sch");
        EXPECT_EQ(after, expected);
    }
}

// A file of an earlier run is cut when this run writes its first record to it, not before, and
// then holds exactly this run's records; a file this run does not write keeps its old content.
TEST(NothingLost, AFileIsReplacedOnlyByThisRunsRecords) {
    temp_dir dir;
    prepare_run(dir, small_scheme);
    const std::string old_text = std::string(200000, 'Q') + "\n";  // longer than any new content
    for (const std::string name : {"general_information.txt", "056Fe_effective_lifetime_wk.dat", "unrelated.txt"})
        dir.write("output/r/" + name, old_text);
    ASSERT_EQ(run_scheme(dir).status, 0);
    expect_complete_tables(dir);
    EXPECT_EQ(dir.read("output/r/general_information.txt").find('Q'), std::string::npos);
    EXPECT_EQ(dir.read("output/r/056Fe_effective_lifetime_wk.dat").find('Q'), std::string::npos);
    EXPECT_EQ(dir.read("output/r/unrelated.txt"), old_text);

    // Run again on the same files: the same bytes as a run into an empty directory.
    temp_dir fresh;
    prepare_run(fresh, small_scheme);
    ASSERT_EQ(run_scheme(fresh).status, 0);
    ASSERT_EQ(run_scheme(dir).status, 0);
    for (const std::string& name : output_files(fresh))
        EXPECT_EQ(dir.read("output/r/" + name), fresh.read("output/r/" + name)) << name;
}

// The inputs are only read: after a complete run, a stopped run and a failed run in each of the
// three modes of configuration, every input file has its bytes and its modification time, and no
// input that was missing has been created.
TEST(NothingLost, InputFilesAreNeverWrittenOrCreated) {
    struct mode {
        const char* what;
        std::vector<std::string> args;
    } modes[] = {
        {"command line", {"-", "t.sch", "1", "r"}},
        {"init file", {"run.ini"}},
        {"level scheme file", {"levels/t.sch"}},
    };
    for (const auto& m : modes) {
        for (const std::string& scheme :
             {small_scheme, std::string("26 30\n0\n1\n5 0 0 1 0 x\n"), std::string("26 30 1\n-1\n")}) {
            SCOPED_TRACE(std::string(m.what) + ": " + scheme.substr(0, 20));
            temp_dir dir;
            // In level-scheme-file mode the output goes to output/ and the first record holds the cut.
            prepare_run(dir, scheme.rfind("26 30\n", 0) == 0 ? "26 30 1\n" + scheme.substr(6) : scheme);
            dir.write("run.ini", "'output/r/'\n'../../levels/t.sch'\n1.0\n");
            const std::vector<std::string> inputs{"element_symbols.txt", "levels/t.sch", "run.ini"};
            std::map<std::string, std::string> content;
            std::map<std::string, struct timespec> modified;
            for (const auto& name : inputs) {
                struct stat info {};
                ASSERT_EQ(::stat((dir / name).c_str(), &info), 0);
                info.st_mtim.tv_sec -= 100;  // so that a rewrite with the same bytes still shows
                struct timespec times[2] = {info.st_atim, info.st_mtim};
                ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
                content[name] = dir.read(name);
                modified[name] = info.st_mtim;
            }
            run_result r = run_binary(dir, m.args);
            EXPECT_NE(r.status, -1);
            for (const auto& name : inputs) {
                struct stat info {};
                ASSERT_EQ(::stat((dir / name).c_str(), &info), 0);
                EXPECT_EQ(dir.read(name), content[name]) << name;
                EXPECT_EQ(info.st_mtim.tv_sec, modified[name].tv_sec) << name;
                EXPECT_EQ(info.st_mtim.tv_nsec, modified[name].tv_nsec) << name;
            }
            // Nothing new outside the output directories.
            for (const std::string& name : dir.files())
                EXPECT_TRUE(name.rfind("output/", 0) == 0 || content.count(name) != 0) << name;
        }
    }
    // Missing inputs stay missing: init file, level scheme named on the command line or as the
    // configuration, element symbols.
    struct missing {
        std::vector<std::string> args;
        std::string absent;
    } cases[] = {
        {{"nowhere.ini"}, "nowhere.ini"},
        {{"nowhere.sch"}, "nowhere.sch"},
        {{"-", "nowhere.sch", "1", "r"}, "levels/nowhere.sch"},
        {{"-", "t.sch", "1", "r"}, "element_symbols.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.absent);
        temp_dir dir;
        prepare_run(dir, small_scheme);
        if (c.absent == "element_symbols.txt") fs::remove(dir / c.absent);
        run_result r = run_binary(dir, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.find(c.absent) != std::string::npos) << r.err;
        EXPECT_FALSE(dir.exists(c.absent));
    }
}

// An output that would be the same file as an input is refused before anything is written: the
// level scheme kept in the output directory under the name of the Weisskopf file, and an init
// file that is the general information file.
TEST(NothingLost, AnInputIsNeverTakenAsAnOutput) {
    {
        SCOPED_TRACE("level scheme named like the Weisskopf file");
        temp_dir dir;
        prepare_run(dir, small_scheme);
        dir.write("output/r/weisskopf_approximation.txt", small_scheme);
        dir.write("run.ini", "'output/r/'\nweisskopf_approximation.txt\n1.0\n");
        run_result r = run_binary(dir, {"run.ini"});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.find("\"output/r//weisskopf_approximation.txt\" is also an output file") != std::string::npos)
            << r.err;
        EXPECT_EQ(dir.read("output/r/weisskopf_approximation.txt"), small_scheme);
    }
    {
        SCOPED_TRACE("init file that is the general information file");
        temp_dir dir;
        prepare_run(dir, small_scheme);
        const std::string ini = "'output/r/'\n'../../levels/t.sch'\n1.0\n";
        dir.write("output/r/general_information.txt", ini);
        run_result r = run_binary(dir, {"output/r/general_information.txt"});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.find("is an input file of this run") != std::string::npos) << r.err;
        EXPECT_EQ(dir.read("output/r/general_information.txt"), ini);
    }
}

}  // namespace
