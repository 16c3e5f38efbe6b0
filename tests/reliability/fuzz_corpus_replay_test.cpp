// The fuzzers' seed corpus, and every input a fuzzer found a fault with (kept beside it), run
// through the built binary as part of the normal suite, so that a fixed fault stays fixed in the
// ordinary and in the sanitizer build. The inputs are laid out as the fuzz targets read them
// (tests/fuzz/fuzz_level_scheme.cpp, tests/fuzz/fuzz_config.cpp, tests/fuzz/fuzz_ripl_import.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "reliability/reliability_support.hpp"

namespace {

using namespace isorates::test;
namespace fs = std::filesystem;

std::vector<fs::path> corpus(const std::string& target) {
    std::vector<fs::path> files;
    const fs::path dir = fs::path(ISORATES_SOURCE_DIR) / "tests/fuzz/corpus" / target;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// A run ends by one of its three outcomes, in time, with no sanitizer report.
void expect_clean_end(const run_result& r) {
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 2) << r.status << "\n" << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
}

// Calls `replay` for every non-empty input of a fuzz target's corpus with its first byte (the
// options the target draws from it), the rest (the file the target reads) and a fresh directory.
template <class Replay>
void replay_corpus(const char* target, Replay replay) {
    const std::vector<fs::path> files = corpus(target);
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string data = read_file_bytes(file);
        if (data.empty()) continue;
        temp_dir dir;
        replay(static_cast<unsigned char>(data[0]), data.substr(1), dir);
    }
}

// First byte: the time cut, the all-paths option (and the temperature, which a whole run covers
// anyway); the rest: the level scheme.
TEST(FuzzCorpusReplay, LevelSchemes) {
    static const char* cuts[] = {"1.0", "3600.0", "1e15", "1e-9", "0.0", "-1.0"};
    replay_corpus("level_scheme", [](unsigned char first, const std::string& scheme, const temp_dir& dir) {
        prepare_run(dir, scheme);
        std::vector<std::string> args{"-", "t.sch", cuts[first % 6], "r"};
        if ((first / 18) % 2 == 1) args.insert(args.begin(), "--all-paths");
        expect_clean_end(run_binary(dir, args, "", 120.0));
    });
}

// Arguments (one a line) 0xff init file 0xff element symbols 0xff standard input; the init file is
// there as run.ini and as run.sch.
TEST(FuzzCorpusReplay, Configurations) {
    std::vector<fs::path> files = corpus("config");
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string data = read_file_bytes(file);
        std::vector<std::string> sections;
        std::size_t start = 0;
        while (sections.size() < 3) {
            std::size_t at = data.find('\xff', start);
            if (at == std::string::npos) break;
            sections.push_back(data.substr(start, at - start));
            start = at + 1;
        }
        sections.push_back(data.substr(start));
        sections.resize(4);
        std::vector<std::string> args;
        if (!sections[0].empty()) {
            std::size_t from = 0;
            while (args.size() < 3) {
                std::size_t at = sections[0].find('\n', from);
                if (at == std::string::npos) break;
                args.push_back(sections[0].substr(from, at - from));
                from = at + 1;
            }
            args.push_back(sections[0].substr(from));
        }
        // Output paths of the corpus stay inside the working directory.
        for (const std::string& a : args) ASSERT_EQ(a.find(".."), std::string::npos);
        temp_dir dir;
        dir.write("run.ini", sections[1]);
        dir.write("run.sch", sections[1]);
        dir.write("element_symbols.txt", sections[2]);
        dir.mkdir("output");
        expect_clean_end(run_binary(dir, args, sections[3], 120.0));
    }
}

// First byte: the importer's level count and spin policy (as the fuzz target reads them); the
// rest: a RIPL-3 element file, imported by itself and run through the atlas.
TEST(FuzzCorpusReplay, RiplFiles) {
    replay_corpus("ripl_import", [](unsigned char first, const std::string& element_file, const temp_dir& dir) {
        dir.install_element_symbols();
        dir.write("ripl/z013.dat", element_file);
        std::vector<std::string> args{"--import-ripl=ripl/z013.dat", "--nuclide=26Al"};
        if (first % 4 != 0) args.push_back("--nmax=" + std::to_string(first % 50 == 0 ? 1 : first % 50));
        if (first & 0x80) args.push_back("--spin-policy=strict");
        const run_result imported = run_binary(dir, args, "", 120.0);
        expect_clean_end(imported);
        EXPECT_NE(imported.status, 1);
        const run_result atlas = run_binary(dir, {"--atlas=ripl", "--output=out", "--nmax=20"}, "", 120.0);
        expect_clean_end(atlas);
        EXPECT_EQ(atlas.status, 0) << atlas.err;
    });
}

}  // namespace
