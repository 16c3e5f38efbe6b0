// The importer and the atlas through the binary on libraries and output directories a careful user
// would not make but may meet: identification records that name no nucleus, element files that
// cannot be read or never end, links in the atlas directory, an atlas resumed with other physics
// options, two atlases into one directory, a low descriptor limit and a time cut that must not be
// rounded. Each case checks the status, the message and the files before and after.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace isorates::test {
namespace {

namespace fs = std::filesystem;
const std::string root = ISORATES_SOURCE_DIR;

std::string fixture(const std::string& name) { return read_file_bytes(root + "/tests/input/ripl/" + name); }

// The element symbols and the RIPL-3 files `names` of the test library in ripl/ of `dir`.
void install_library(temp_dir& dir, std::initializer_list<const char*> names) {
    dir.install_element_symbols();
    for (const char* name : names) dir.write(std::string("ripl/") + name, fixture(name));
}

// An element file whose first block has its identification record's name, A and Z replaced (the
// rest of the record and every level as RIPL wrote them).
std::string renamed_block(const std::string& file, const std::string& name, const std::string& a,
                          const std::string& z) {
    const std::string content = fixture(file);
    const std::size_t end = content.find('\n');
    // Name, A and Z take the record's first 15 columns.
    return " " + name + " " + a + " " + z + content.substr(15, end - 15) + content.substr(end);
}

// The lines of atlas.csv after its comment lines and header, by nuclide (first field).
std::map<std::string, std::string> rows_by_nuclide(const std::string& csv) {
    std::map<std::string, std::string> rows;
    std::istringstream in(csv);
    bool header = true;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("#", 0) == 0) continue;
        if (header) {
            header = false;
            continue;
        }
        rows[line.substr(0, line.find(','))] = line;
    }
    return rows;
}

// The column `k` (from 0) of a row whose fields up to it hold no quoted comma.
std::string column(const std::string& row, int k) {
    std::istringstream in(row);
    std::string field;
    for (int i = 0; i <= k; ++i) std::getline(in, field, ',');
    return field;
}

bool printable(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u == '\n' || (u >= 0x20 && u < 0x7f);
    });
}

// Every file below `dir` except those below out/, with its content: what an atlas into out/
// must leave alone.
std::map<std::string, std::string> outside_out(const temp_dir& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& name : dir.files())
        if (name.rfind("out/", 0) != 0) files[name] = dir.read(name);
    return files;
}

TEST(AtlasHostileLibrary, IdentificationRecordsThatNameNoNucleus) {
    struct record_case {
        const char* what;
        std::string name, a, z;
        const char* message;
    };
    const record_case cases[] = {
        {"a path in the name", "26Al/../../E/.", "26", "13", "is not a mass number followed by an element symbol"},
        {"a quote in the name", "26Al'", "26", "13", "is not a mass number followed by an element symbol"},
        {"a symbol not of its Z", "26Mg", "26", "13", "names 26Mg but gives Z = 13, which is Al"},
        {"A not the name's", "27Al", "26", "13", "names 27Al but gives A = 26"},
        {"Z beyond the elements", "26Al", "26", "2147483647", "Z = 2147483647 is beyond the elements"},
        {"N negative", "5B", "5", "13", "names 5B but gives Z = 13"},
        {"N negative, symbol of Z", "5Al", "5", "13", "A = 5 is below Z = 13"},
    };
    for (const record_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        dir.install_element_symbols();
        dir.write("ripl/z013.dat", renamed_block("z013.dat", c.name, c.a, c.z));
        dir.write("ripl/z017.dat", fixture("z017.dat"));
        // Where a path in a name would lead: out/26Al/../../E is E beside out.
        dir.mkdir("out/26Al");
        dir.mkdir("E");

        const run_result imported = run_binary(dir, {"--import-ripl=ripl/z013.dat", "--nuclide=26Al"});
        EXPECT_EQ(imported.status, 2);
        EXPECT_EQ(imported.out, "");
        EXPECT_NE(imported.err.find("ripl/z013.dat, line 1: identification record: "), std::string::npos)
            << imported.err;
        EXPECT_NE(imported.err.find(c.message), std::string::npos) << imported.err;

        const std::map<std::string, std::string> before = outside_out(dir);
        const run_result atlas = run_binary(dir, {"--atlas=ripl", "--output=out", "--jobs=2"}, "", 120);
        ASSERT_EQ(atlas.status, 0) << atlas.err;
        EXPECT_NE(atlas.err.find("2 nuclides (2 run, 0 complete before, 1 failed)"), std::string::npos) << atlas.err;
        EXPECT_EQ(outside_out(dir), before);
        const std::map<std::string, std::string> rows = rows_by_nuclide(dir.read("out/atlas.csv"));
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(column(rows.at("34Cl"), 13), "ok");
        const std::string& refused = rows.begin()->first == "34Cl" ? rows.rbegin()->second : rows.begin()->second;
        EXPECT_NE(refused.find(",import,"), std::string::npos) << refused;
        EXPECT_NE(refused.find("ripl/z013.dat, line 1: identification record: "), std::string::npos) << refused;
        // Nothing went into E or 26Al; the chart is whole (a square far off the chart is left out).
        EXPECT_TRUE(fs::is_empty(dir / "E"));
        EXPECT_TRUE(fs::is_empty(dir / "out/26Al"));
        const std::string svg = dir.read("out/atlas.svg");
        EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
        EXPECT_NE(svg.find("width=\"506\""), std::string::npos) << svg.substr(0, 300);
    }
}

TEST(AtlasHostileLibrary, ElementFilesThatCannotBeRead) {
    struct file_case {
        const char* what;
        void (*make)(const temp_dir&);
        const char* message;
        bool imported = true;  // also tried with --import-ripl (which reads a pipe as the user gives it)
    };
    const file_case cases[] = {
        {"a directory", [](const temp_dir& d) { d.mkdir("ripl/z013.dat"); },
         "cannot read RIPL-3 file \"ripl/z013.dat\": Is a directory"},
        {"a device without end", [](const temp_dir& d) { fs::create_symlink("/dev/zero", d / "ripl/z013.dat"); },
         "RIPL-3 file \"ripl/z013.dat\" is larger than 32 MiB"},
        {"a sparse file of 1 GiB",
         [](const temp_dir& d) {
             d.write("ripl/z013.dat", "");
             fs::resize_file(d / "ripl/z013.dat", std::uintmax_t{1} << 30);
         },
         "RIPL-3 file \"ripl/z013.dat\" is larger than 32 MiB"},
        {"NUL and control bytes in a record",
         [](const temp_dir& d) { d.write("ripl/z013.dat", std::string("\0\x01\x1b[2J 26Al", 10) + "\n"); },
         "ripl/z013.dat, line 1: expected an identification record"},
        {"NUL bytes in a level record",
         [](const temp_dir& d) {
             std::string content = fixture("z013.dat");
             const std::size_t second = content.find('\n') + 1;
             content.replace(second + 24, 10, std::string(10, '\0'));
             d.write("ripl/z013.dat", content);
         },
         "ripl/z013.dat, line 2: level record: half-life (columns 25-34) \"\\x00\\x00"},
        {"a named pipe nothing writes to", [](const temp_dir& d) { ::mkfifo((d / "ripl/z013.dat").c_str(), 0600); },
         "\"ripl/z013.dat\" is a named pipe or a socket, not a RIPL-3 level file", false},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        install_library(dir, {"z017.dat"});
        c.make(dir);

        if (c.imported) {
            const run_result imported = run_binary(dir, {"--import-ripl=ripl/z013.dat", "--nuclide=26Al"}, "", 30);
            EXPECT_EQ(imported.status, 2);
            EXPECT_EQ(imported.out, "");
            EXPECT_NE(imported.err.find(c.message), std::string::npos) << imported.err;
            EXPECT_TRUE(printable(imported.err)) << imported.err;
        }

        const run_result atlas = run_binary(dir, {"--atlas=ripl", "--output=out"}, "", 60);
        ASSERT_EQ(atlas.status, 0) << atlas.err;
        EXPECT_NE(atlas.err.find("1 nuclides (1 run, 0 complete before, 1 failed)"), std::string::npos) << atlas.err;
        const std::string csv = dir.read("out/atlas.csv");
        EXPECT_TRUE(printable(csv)) << csv;
        const std::map<std::string, std::string> rows = rows_by_nuclide(csv);
        ASSERT_EQ(rows.count("z013.dat"), 1u) << csv;
        EXPECT_EQ(column(rows.at("z013.dat"), 13), "unreadable");
        // The message doubles its quotes inside the quoted CSV field.
        std::string message;
        for (const char ch : std::string(c.message)) {
            if (ch == '"') message.push_back('"');
            message.push_back(ch);
        }
        EXPECT_NE(rows.at("z013.dat").find(message), std::string::npos) << rows.at("z013.dat");
        EXPECT_EQ(column(rows.at("34Cl"), 13), "ok");
    }
}

TEST(AtlasHostileLibrary, LinksInTheAtlasDirectoryAreNeverWrittenThrough) {
    temp_dir dir;
    install_library(dir, {"z013.dat", "z017.dat"});
    dir.write("victim/table", "not the atlas's\n");
    dir.write("victim/scheme", "not the atlas's either\n");
    dir.mkdir("victim/nuclide");
    dir.mkdir("out/26Al");
    // Links named like the atlas's files and their former temporaries, to a file outside and to
    // names that do not exist; and the whole directory of 34Cl.
    const std::pair<const char*, const char*> links[] = {
        {"out/atlas.csv", "../victim/table"},
        {"out/atlas.csv.tmp", "../victim/table"},
        {"out/atlas.svg.tmp", "../victim/svg"},
        {"out/26Al/26Al.sch", "../../victim/scheme"},
        {"out/26Al/26Al.sch.tmp", "../../victim/scheme"},
        {"out/26Al/isorates.ini.tmp", "../../victim/ini"},
        {"out/26Al/atlas_row.txt.tmp", "../../victim/mark"},
        {"out/34Cl", "../victim/nuclide"},
    };
    for (const auto& [name, target] : links) fs::create_symlink(target, dir / name);
    const std::map<std::string, std::string> before = outside_out(dir);

    const run_result r = run_binary(dir, {"--atlas=ripl", "--output=out", "--jobs=2"}, "", 120);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(outside_out(dir), before);
    EXPECT_TRUE(fs::is_empty(dir / "victim/nuclide"));
    EXPECT_FALSE(fs::is_symlink(dir / "out/atlas.csv"));
    EXPECT_FALSE(fs::is_symlink(dir / "out/26Al/26Al.sch"));
    EXPECT_TRUE(fs::is_symlink(dir / "out/34Cl"));
    const std::map<std::string, std::string> rows = rows_by_nuclide(dir.read("out/atlas.csv"));
    EXPECT_EQ(column(rows.at("26Al"), 13), "ok");
    EXPECT_EQ(column(rows.at("34Cl"), 13), "failed");
    EXPECT_NE(rows.at("34Cl").find("the directory \"\"out/34Cl\"\" is a symbolic link"), std::string::npos)
        << rows.at("34Cl");
    EXPECT_EQ(dir.read("out/26Al/26Al.sch").substr(0, 9), "13 13 1  ");

    // Run again: 26Al is complete; 34Cl is still refused, never taken for complete.
    const run_result again = run_binary(dir, {"--atlas=ripl", "--output=out"}, "", 120);
    EXPECT_NE(again.err.find("2 nuclides, 1 complete from an earlier run"), std::string::npos) << again.err;
    EXPECT_EQ(outside_out(dir), before);
}

TEST(AtlasHostileLibrary, ResumeRunsAgainWhatOtherOptionsWouldChange) {
    temp_dir dir;
    install_library(dir, {"z048.dat", "z013.dat"});
    ASSERT_EQ(run_binary(dir, {"--atlas=ripl", "--output=out", "--estimates=specified"}, "", 120).status, 0);
    const std::string plain = dir.read("out/atlas.csv");

    // Over the first atlas, and fresh: the same table.
    const run_result over = run_binary(dir, {"--atlas=ripl", "--output=out", "--lowest-multipole"}, "", 120);
    ASSERT_EQ(over.status, 0) << over.err;
    EXPECT_NE(over.err.find("2 nuclides, 0 complete from an earlier run"), std::string::npos) << over.err;
    ASSERT_EQ(run_binary(dir, {"--atlas=ripl", "--output=fresh", "--lowest-multipole"}, "", 120).status, 0);
    const std::string lowest = dir.read("out/atlas.csv");
    EXPECT_EQ(lowest, dir.read("fresh/atlas.csv"));
    // The option matters here (113Cd thermalizes at 10 keV instead of 9 with the two-step rates),
    // and atlas.csv says which table is which.
    EXPECT_NE(rows_by_nuclide(lowest).at("113Cd"), rows_by_nuclide(plain).at("113Cd"));
    EXPECT_EQ(plain.substr(0, plain.find('\n')), "# isorates --atlas: min-half-life=1 nmax=0 estimates=specified");
    EXPECT_EQ(lowest.substr(0, lowest.find('\n')),
              "# isorates --atlas: min-half-life=1 nmax=0 estimates=lowest-multipole");

    // The init file names the command that gives the nuclide's results again by itself.
    const std::string ini = dir.read("out/113Cd/isorates.ini");
    const std::string command = "isorates --all-paths --estimates=lowest-multipole out/113Cd/isorates.ini";
    EXPECT_NE(ini.find("run again with: " + command + "\n"), std::string::npos) << ini;
    const std::string table = "out/113Cd/113Cd_level_001_to_level_002_effective_transition_wk.dat";
    const std::string from_atlas = dir.read(table);
    ASSERT_EQ(
        run_binary(dir, {"--all-paths", "--estimates=lowest-multipole", "out/113Cd/isorates.ini"}, "", 120).status, 0);
    EXPECT_EQ(dir.read(table), from_atlas);

    // The same options again: everything complete, the same table.
    const run_result same = run_binary(dir, {"--atlas=ripl", "--output=out", "--lowest-multipole"}, "", 120);
    EXPECT_NE(same.err.find("2 nuclides, 2 complete from an earlier run"), std::string::npos) << same.err;
    EXPECT_EQ(dir.read("out/atlas.csv"), lowest);
}

// A lock as another atlas would hold it, on a directory of `dir`.
class held_lock {
public:
    held_lock(const fs::path& directory, int operation) {
        fd_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, operation | LOCK_NB), 0);
    }
    ~held_lock() { ::close(fd_); }
    held_lock(const held_lock&) = delete;
    held_lock& operator=(const held_lock&) = delete;

private:
    int fd_ = -1;
};

TEST(AtlasHostileLibrary, TwoAtlasesIntoOneDirectory) {
    temp_dir dir;
    install_library(dir, {"z013.dat", "z017.dat"});
    ASSERT_EQ(run_binary(dir, {"--atlas=ripl", "--output=out", "--nmax=20"}, "", 120).status, 0);
    struct lock_case {
        const char* what;
        const char* locked;
        int operation;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const lock_case cases[] = {
        {"an atlas writing", "out", LOCK_EX, {}, 2, "another atlas is writing to \"out\""},
        {"shards writing, a whole atlas", "out", LOCK_SH, {}, 2, "another atlas is writing to \"out\""},
        {"a whole atlas writing, a shard", "out", LOCK_EX, {"--shard=1/2"}, 2, "another atlas is writing to \"out\""},
        {"shards writing, another shard",
         "out",
         LOCK_SH,
         {"--shard=2/2"},
         0,
         "1 nuclides (1 run, 0 complete before, 0 failed)"},
        {"a shard writing 26Al, a shard with it",
         "out/26Al",
         LOCK_EX,
         {"--shard=1/2"},
         0,
         "1 nuclides (1 run, 0 complete before, 1 failed)"},
    };
    for (const lock_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> before;
        for (const std::string& name : dir.files()) before[name] = dir.read(name);
        std::vector<std::string> args = {"--atlas=ripl", "--output=out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run_result r;
        {
            held_lock lock(dir / c.locked, c.operation);
            r = run_binary(dir, args, "", 120);
        }
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Only a shard that ran writes: its own table, and the directories it took.
        for (const auto& [name, content] : before) {
            if (c.status == 0 && (name.rfind("out/atlas_shard", 0) == 0 || name.rfind("out/34Cl/", 0) == 0)) continue;
            EXPECT_EQ(dir.read(name), content) << name;
        }
        if (c.status == 0 && std::string(c.locked) == "out/26Al") {
            const std::string shard = dir.read("out/atlas_shard_1_of_2.csv");
            EXPECT_NE(shard.find("another atlas is writing to \"\"out/26Al\"\""), std::string::npos) << shard;
        }
    }
}

void limit_descriptors_64() {
    const rlimit limit{64, 64};
    ::setrlimit(RLIMIT_NOFILE, &limit);
}
void limit_descriptors_256() {
    const rlimit limit{256, 256};
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

TEST(AtlasHostileLibrary, JobsShareTheDescriptorLimit) {
    // Forty nuclides with the levels of 152Eu (three long-lived levels, two channels: 26 tables
    // each), all running at once.
    temp_dir dir;
    dir.install_element_symbols();
    const std::string eu = fixture("z063.dat");
    const std::size_t end = eu.find('\n');
    std::string library;
    for (int a = 140; a < 180; ++a)
        library += std::to_string(a) + "Eu " + std::to_string(a) + " 63" + eu.substr(15, end - 15) + eu.substr(end);
    dir.write("ripl/z063.dat", library);
    ASSERT_EQ(run_binary(dir, {"--atlas=ripl", "--output=free", "--nmax=60", "--jobs=2"}, "", 300).status, 0);
    const std::string free = dir.read("free/atlas.csv");
    EXPECT_EQ(free.find(",failed,"), std::string::npos) << free;

    struct limit_case {
        const char* what;
        void (*limit)();
        const char* said;
    };
    const limit_case cases[] = {
        {"256 descriptors", limit_descriptors_256, "40 nuclides, 0 complete from an earlier run, 32 jobs"},
        {"64 descriptors", limit_descriptors_64, "8 jobs instead of 32: the limit of 64 open files"},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.what);
        const run_result r = run_binary(
            dir, {"--atlas=ripl", "--output=" + std::string(c.what), "--nmax=60", "--jobs=32"}, "", 300, c.limit);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("40 nuclides (40 run, 0 complete before, 0 failed)"), std::string::npos) << r.err;
        EXPECT_EQ(dir.read(std::string(c.what) + "/atlas.csv"), free);
    }
}

TEST(AtlasHostileLibrary, TimeCutReadsBackExactly) {
    temp_dir dir;
    const std::string z013 = root + "/tests/input/ripl/z013.dat";
    // Cuts %g writes exactly keep their bytes; the others are written with the digits they need.
    const std::pair<const char*, const char*> cuts[] = {
        {"1", "1"},
        {"60", "60"},
        {"1e-05", "1e-05"},
        {"0.1", "0.1"},
        {"6.3459996", "6.3459996"},
        {"123456789", "123456789"},
        {"1e+20", "1e+20"},
    };
    for (const auto& [given, written] : cuts) {
        SCOPED_TRACE(given);
        const run_result r =
            run_binary(dir, {"--import-ripl=" + z013, "--nuclide=26Al", std::string("--time-cut=") + given});
        ASSERT_EQ(r.status, 0) << r.err;
        std::istringstream first(r.out.substr(0, r.out.find('\n')));
        std::string z, n, cut;
        first >> z >> n >> cut;
        EXPECT_EQ(cut, written);
        EXPECT_EQ(std::strtod(cut.c_str(), nullptr), std::strtod(given, nullptr));
        EXPECT_NE(r.out.find(std::string("time cut ") + written + " s\n"), std::string::npos);
    }

    // The atlas selects 26Al for its isomer of 6.346 s, which stays long-lived in the run.
    install_library(dir, {"z013.dat"});
    const run_result atlas = run_binary(dir, {"--atlas=ripl", "--output=out", "--min-half-life=6.3459996"}, "", 120);
    ASSERT_EQ(atlas.status, 0) << atlas.err;
    const std::string row = rows_by_nuclide(dir.read("out/atlas.csv")).at("26Al");
    EXPECT_EQ(column(row, 4), "2") << row;
    EXPECT_EQ(column(row, 5), "228.305") << row;
    EXPECT_NE(dir.read("out/26Al/isorates.ini").find("\n6.3459996   isomer time cut (s)\n"), std::string::npos);
}

}  // namespace
}  // namespace isorates::test
