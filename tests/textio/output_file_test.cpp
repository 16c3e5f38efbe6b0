// Output files opened "unknown": created empty at once when missing, an existing file untouched
// until this run writes to it, then exactly this run's records; buffered block writes must give
// the same bytes however small the blocks.
#include "textio/units.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "state/run_outcome.hpp"
#include "support/run_binary.hpp"
#include "textio/output_file.hpp"
#include "textio/record.hpp"

namespace {

using isorates::record;
using isorates::run_failed;
using isorates::units;
using isorates::test::temp_dir;

std::string at(const temp_dir& dir, const char* name) { return (dir / name).string(); }

TEST(OutputFile, UnknownStatus) {
    temp_dir dir;
    const std::string old_content = "old line one, longer than anything this run writes\nold line two\n";
    dir.write("written.txt", old_content);
    dir.write("untouched.txt", old_content);
    units io;
    io.open_unknown(20, at(dir, "missing.txt"));
    io.open_unknown(21, at(dir, "written.txt"));
    io.open_unknown(22, at(dir, "untouched.txt"));
    // Opening creates a missing file empty and leaves existing ones as they were.
    EXPECT_TRUE(dir.exists("missing.txt"));
    EXPECT_EQ(dir.read("missing.txt"), "");
    EXPECT_EQ(dir.read("written.txt"), old_content);

    io.write(21, record().text("new"));
    io.write(21, record().integer(7));
    io.close_range(20, 22);
    EXPECT_EQ(dir.read("missing.txt"), "") << "a new file without records stays empty";
    EXPECT_EQ(dir.read("written.txt"), " new\n           7\n") << "exactly this run's records";
    EXPECT_EQ(dir.read("untouched.txt"), old_content) << "a file that gets no record keeps its content";
}

TEST(OutputFile, EmptyRecordCutsTheFile) {
    temp_dir dir;
    dir.write("a.txt", "old\n");
    units io;
    io.open_unknown(20, at(dir, "a.txt"));
    io.write(20, record());
    io.close_range(20, 20);
    EXPECT_EQ(dir.read("a.txt"), "\n");
}

// The same interleaved records through tiny and default buffers, onto files that held more.
TEST(OutputFile, SmallBlocksGiveIdenticalBytes) {
    // held: how many of the three files keep their descriptor open (the others are reopened for
    // every block).
    auto run = [](const temp_dir& dir, std::size_t block, std::size_t budget, bool check_early_write,
                  std::size_t held = 3) {
        for (const char* name : {"a.dat", "b.dat", "c.dat"}) dir.write(name, std::string(5000, 'x') + "\n");
        units io;
        io.file_block = block;
        io.held_file_block = block;
        io.total_budget = budget;
        io.max_held_files = held;
        io.open_unknown(20, at(dir, "a.dat"));
        io.open_unknown(21, at(dir, "b.dat"));
        io.open_unknown(22, at(dir, "c.dat"));
        for (int kt = 1; kt <= 200; ++kt) {
            io.write(20, record().real(kt).real(1.0 / kt));
            if (kt % 3 == 0) io.write(21, record().text("row").integer(kt));
            if (kt % 50 == 0) io.write(22, record());
        }
        if (check_early_write) {
            // Blocks already reached the disk: the old content is gone before the close.
            EXPECT_EQ(dir.read("a.dat").find('x'), std::string::npos);
            EXPECT_EQ(dir.read("b.dat").find('x'), std::string::npos);
        }
        io.close_range(20, 22);
        return std::vector<std::string>{dir.read("a.dat"), dir.read("b.dat"), dir.read("c.dat")};
    };
    temp_dir reference_dir, tiny_dir, budget_dir;
    auto reference = run(reference_dir, 64 * 1024, 64 * 1024 * 1024, false);
    EXPECT_EQ(reference[2], "\n\n\n\n");
    EXPECT_EQ(reference[0].substr(0, 53), "   1.0000000000000000        1.0000000000000000     \n");
    EXPECT_EQ(run(tiny_dir, 7, 1 << 20, true), reference) << "file blocks of 7 bytes";
    EXPECT_EQ(run(budget_dir, 1 << 20, 100, true), reference) << "a total budget of 100 bytes";
    for (std::size_t held : {0, 1}) {
        temp_dir reopened_dir, reopened_budget_dir;
        EXPECT_EQ(run(reopened_dir, 7, 1 << 20, true, held), reference) << held << " held, blocks of 7 bytes";
        EXPECT_EQ(run(reopened_budget_dir, 1 << 20, 100, true, held), reference) << held << " held, budget 100";
    }
}

// A table whose file is removed, or replaced by another, while the run still writes to it: its
// records would go nowhere, so the close ends the run naming the file. A file that never got a
// record loses nothing.
TEST(OutputFile, HeldFileRemovedOrReplacedDuringTheRun) {
    for (const char* change : {"removed", "replaced"}) {
        temp_dir dir;
        units io;
        io.open_unknown(20, at(dir, "a.dat"));
        io.open_unknown(21, at(dir, "quiet.dat"));
        io.write(20, record().real(1.0));
        io.flush_all();
        std::filesystem::remove(dir / "a.dat");
        std::filesystem::remove(dir / "quiet.dat");
        if (std::string(change) == "replaced") dir.write("a.dat", "someone else's\n");
        io.write(20, record().real(2.0));
        try {
            io.close_range(20, 20);
            FAIL() << "a " << change << " table must end the run";
        } catch (const run_failed& e) {
            EXPECT_NE(std::string(e.what()).find("\"" + at(dir, "a.dat") + "\""), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("during the run"), std::string::npos) << e.what();
        }
        EXPECT_NO_THROW(io.close_range(21, 21)) << change;
    }
}

TEST(OutputFile, MissingDirectoryNamesTheFile) {
    temp_dir dir;
    const std::string path = at(dir, "no_such_dir/general_information.txt");
    units io;
    try {
        io.open_unknown(20, path);
        FAIL() << "an output file in a missing directory must end the run";
    } catch (const run_failed& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_FALSE(dir.exists("no_such_dir")) << "directories are never created";
}

}  // namespace
