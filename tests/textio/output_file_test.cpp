// Output files opened "unknown": written under a temporary name and put in place when closed, so
// that an existing file keeps its content until then and then holds exactly this run's records; a
// missing file that gets no record appears empty. Buffered block writes must give the same bytes
// however small the blocks. Links are replaced, never written through.
#include "textio/units.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "textio/run_outcome.hpp"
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
    // Opening leaves everything as it was: the records go to temporaries until the close.
    EXPECT_FALSE(dir.exists("missing.txt"));
    EXPECT_EQ(dir.read("written.txt"), old_content);

    io.write(21, record().text("new"));
    io.write(21, record().integer(7));
    io.flush_all();
    EXPECT_EQ(dir.read("written.txt"), old_content) << "written blocks are not in place before the close";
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
            // Blocks already reached the disk, into the temporaries: the files keep their old
            // content until the close.
            EXPECT_EQ(dir.read("a.dat"), std::string(5000, 'x') + "\n");
            EXPECT_GE(dir.files().size(), 5u);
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

// Files that hold their descriptor share a budget of buffer memory: with many of them each is
// written in a smaller block, never below the smallest one (a run with --all-paths opens twice the
// tables of one without). Each record here is 53 bytes; what reached the disk shows the block.
TEST(OutputFile, ManyHeldFilesShareABudgetOfBlocks) {
    struct case_ {
        int files, records;
        std::uintmax_t on_disk;  // bytes in the first file's temporary after the records
    };
    // Budget 1200, blocks of 1000 at most and 100 at least.
    const case_ cases[] = {
        {1, 18, 0},     // one file: the full block of 1000, not reached by 954 bytes
        {1, 19, 1007},  // ... and reached by 1007
        {4, 5, 0},      // four files: 300 each, not reached by 265
        {4, 6, 318},    // ... reached by 318
        {20, 2, 106},   // twenty: 60 each would be below the smallest block, so 100
        {20, 1, 0},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(std::to_string(c.files) + " files, " + std::to_string(c.records) + " records");
        temp_dir dir;
        units io;
        io.held_file_block = 1000;
        io.smallest_held_block = 100;
        io.held_blocks_budget = 1200;
        for (int f = 0; f < c.files; ++f) {
            std::string name(1, 'f');  // appended: `"f" + std::to_string(f)` draws GCC 12's false -Wrestrict
            name.append(std::to_string(f)).append(".dat");
            io.open_unknown(20 + f, at(dir, name.c_str()));
        }
        for (int r = 1; r <= c.records; ++r) io.write(20, record().real(r).real(1.0 / r));
        std::uintmax_t largest = 0;
        for (const std::string& name : dir.files()) largest = std::max(largest, std::filesystem::file_size(dir / name));
        EXPECT_EQ(largest, c.on_disk);
        io.close_range(20, 20 + c.files - 1);
        EXPECT_EQ(std::filesystem::file_size(dir / "f0.dat"), 53u * static_cast<unsigned>(c.records));
    }
}

// The temporary of a table is removed, or replaced by another file, while the run still writes to
// it: its records would go nowhere, so the close ends the run naming the file; the file keeps its
// old content. A file that never got a record loses nothing. Both for a file that holds its
// descriptor and for one reopened per block (which checks device and inode at every reopen).
TEST(OutputFile, TemporaryRemovedOrReplacedDuringTheRun) {
    for (std::size_t held : {0, 2})
        for (const char* change : {"removed", "replaced"}) {
            SCOPED_TRACE(std::string(change) + (held != 0 ? ", held" : ", reopened"));
            temp_dir dir;
            dir.write("a.dat", "earlier\n");
            units io;
            io.max_held_files = held;
            io.open_unknown(20, at(dir, "a.dat"));
            io.write(20, record().real(1.0));
            io.flush_all();
            for (const std::string& name : dir.files())
                if (name != "a.dat") {
                    std::filesystem::remove(dir / name);
                    if (std::string(change) == "replaced") dir.write(name, "someone else's\n");
                }
            io.write(20, record().real(2.0));
            try {
                io.close_range(20, 20);
                FAIL() << "a " << change << " table must end the run";
            } catch (const run_failed& e) {
                EXPECT_NE(std::string(e.what()).find("\"" + at(dir, "a.dat") + "\""), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find("during the run"), std::string::npos) << e.what();
            }
            io.abandon_all();
            EXPECT_EQ(dir.read("a.dat"), "earlier\n");
        }
}

// Links named like an output are replaced by the new file, never written through: the target of a
// symbolic link and the other name of a hard link keep their content, and a dangling link creates
// nothing where it points. A replaced file keeps its permissions.
TEST(OutputFile, LinksAreReplacedNotFollowed) {
    temp_dir dir, outside;
    outside.write("target.txt", "outside\n");
    dir.write("hard_other.txt", "shared\n");
    std::filesystem::create_hard_link(dir / "hard_other.txt", dir / "hard.txt");
    std::filesystem::create_symlink(outside / "target.txt", dir / "soft.txt");
    std::filesystem::create_symlink(outside / "nowhere.txt", dir / "dangling.txt");
    dir.write("private.txt", "old\n");
    std::filesystem::permissions(dir / "private.txt",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    units io;
    const char* names[] = {"hard.txt", "soft.txt", "dangling.txt", "private.txt"};
    for (int u = 0; u < 4; ++u) io.open_unknown(20 + u, at(dir, names[u]));
    for (int u = 0; u < 4; ++u) io.write(20 + u, record().text(names[u]));
    io.close_range(20, 23);
    for (const char* name : names) {
        EXPECT_FALSE(std::filesystem::is_symlink(dir / name)) << name;
        EXPECT_EQ(dir.read(name), std::string(" ") + name + "\n") << name;
    }
    EXPECT_EQ(outside.read("target.txt"), "outside\n");
    EXPECT_FALSE(outside.exists("nowhere.txt"));
    EXPECT_EQ(dir.read("hard_other.txt"), "shared\n");
    EXPECT_EQ(std::filesystem::status(dir / "private.txt").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A run that is abandoned (a stop, a diagnostic) leaves every file as it was and creates the
// missing ones empty; its temporaries are gone. Leftover temporaries of a killed run are removed by
// the next run that writes into the directory, and a second writer into a locked directory is
// refused.
TEST(OutputFile, AbandonLeftoversAndLock) {
    temp_dir dir;
    dir.write("kept.txt", "earlier\n");
    dir.write(".isorates-partial-1-1", "a killed run's\n");
    dir.write("unrelated.txt", "someone's\n");
    {
        units io;
        io.open_unknown(20, at(dir, "kept.txt"));
        io.open_unknown(21, at(dir, "new.txt"));
        EXPECT_FALSE(dir.exists(".isorates-partial-1-1")) << "leftover removed";
        io.write(20, record().text("half"));
        io.write(21, record().text("half"));
        io.flush_all();
        units second;
        try {
            second.open_unknown(20, at(dir, "other.txt"));
            FAIL() << "a second writer must be refused";
        } catch (const run_failed& e) {
            EXPECT_NE(std::string(e.what()).find("another run is writing to"), std::string::npos) << e.what();
        }
        io.abandon_all();
    }
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"kept.txt", "new.txt", "unrelated.txt"}));
    EXPECT_EQ(dir.read("kept.txt"), "earlier\n");
    EXPECT_EQ(dir.read("new.txt"), "");
    // The lock went with the first run.
    units third;
    EXPECT_NO_THROW(third.open_unknown(20, at(dir, "other.txt")));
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
