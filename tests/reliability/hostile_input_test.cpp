// Hostile and damaged input, each run through the built binary: whatever a hand-edited or
// machine-converted file holds, the run ends with a clear message and the exit status that goes
// with it (0 completed, 1 stopped by a check of the level scheme, 2 a diagnostic on standard
// error), quickly, and without writing tables that are silently incomplete.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "reliability/reliability_support.hpp"

namespace {

using namespace isorates::test;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Counts so large that their tables cannot exist are refused, naming the count and the memory,
// before anything large is allocated; a count far beyond what the file holds ends at the file's
// end without first filling gigabytes of tables (it took minutes before).
TEST(HostileInput, HugeCountsEndQuicklyWithAClearMessage) {
    struct count_case {
        const char* what;
        std::string scheme;
        int status;
        std::vector<std::string> messages;  // in standard error (status 2) or standard output
    } cases[] = {
        {"level count 2e9", "26 30\n0\n2000000000\n", 2, {"count of levels, 2000000000,", "GiB", "of memory"}},
        {"level count 2e9 with levels following",
         "26 30\n0\n2000000000\n5 0 0 1 0 0\n",
         2,
         {"count of levels, 2000000000,", "GiB"}},
        {"reaction count 2e9", "26 30\n2000000000\n1 1 -1 0\n", 2, {"end of file", "reaction ID"}},
        {"reaction count 2e9, IDs repeating",
         "26 30\n2000000000\n1 1 -1 0\n1 1 -1 0\n",
         1,
         {"Reaction-ID            1  not unique. Check input."}},
        {"level count 20000 in a three-line file",
         "26 30\n0\n20000\n",
         1,
         {"Number of levels:       20000", "Problem reading the level header line"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        prepare_run(dir, c.scheme);
        auto start = std::chrono::steady_clock::now();
        run_result r = run_scheme(dir, "1", 30.0);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_FALSE(r.timed_out);
        EXPECT_LT(seconds, 10.0);
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string& where = c.status == 2 ? r.err : r.out;
        for (const auto& m : c.messages) EXPECT_TRUE(contains(where, m)) << m << "\n" << where;
        EXPECT_FALSE(contains(r.out, "initdecay ok"));
        // Only the two files of the configuration phase, both still empty.
        EXPECT_EQ(output_files(dir),
                  (std::vector<std::string>{"general_information.txt", "weisskopf_approximation.txt"}));
    }
}

// A repeat count at the limit of a 32-bit integer fills the items of one read and nothing more;
// the rest of the count is dropped with the rest of the record.
TEST(HostileInput, RepeatCountOfTwoBillion) {
    for (const char* scheme : {"26 30 2000000000*0\n0\n1\n5 0 0 1 0 0\n", "26 30\n0\n1\n5 2000000000*0\n",
                               "26 30\n0\n1\n5 0 0 1 0 2000000000*\n"}) {
        SCOPED_TRACE(scheme);
        temp_dir dir;
        prepare_run(dir, scheme);
        run_result r = run_scheme(dir, "1", 30.0);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "Number of levels:           1\n"));
        expect_complete_tables(dir);
    }
    // As a count of repeated null values in a reaction record: r* fills nothing, the read goes on
    // to the next record for the items left.
    temp_dir dir;
    prepare_run(dir, "26 30\n1\n1 1 -1 2000000000*\n0\n");
    run_result r = run_scheme(dir);
    EXPECT_EQ(r.status, 0) << r.err;
}

// A token of 10 MB: as digits it is a number (one beyond the double range reads as infinity);
// as anything else it is a malformed value, reported in a line of bounded length; as a name it
// is cut to its field.
TEST(HostileInput, TenMegabyteToken) {
    const std::string digits(10 * 1024 * 1024, '7');
    const std::string letters(10 * 1024 * 1024, 'x');
    {
        SCOPED_TRACE("energy of 10 MB of digits");
        temp_dir dir;
        prepare_run(dir, "26 30\n0\n2\n5 0 0 1 0 0\n7 " + digits + " 2 1 1e-9 0\n");
        run_result r = run_scheme(dir, "1", 30.0);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(dir.read("output/r/weisskopf_approximation.txt"), "Infinity"));
        expect_complete_tables(dir);
    }
    {
        SCOPED_TRACE("10 MB of letters as the level energy (checked by the level reader)");
        temp_dir dir;
        prepare_run(dir, "26 30\n0\n1\n5 " + letters + " 0 1 0 0\n");
        run_result r = run_scheme(dir, "1", 30.0);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(contains(r.out, "Problem reading the level header line"));
        EXPECT_LT(r.out.size(), 4096u);
    }
    {
        SCOPED_TRACE("10 MB of letters as a product energy (a diagnostic)");
        temp_dir dir;
        prepare_run(dir, "26 30\n1\n1 1 -1 " + letters + "\n0\n");
        run_result r = run_scheme(dir, "1", 30.0);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, "line 3")) << r.err;
        EXPECT_TRUE(contains(r.err, "product energy")) << r.err;
        EXPECT_LT(r.err.size(), 1024u);
    }
    {
        SCOPED_TRACE("10 MB name of the output directory in an init file");
        temp_dir dir;
        dir.install_element_symbols();
        dir.write("run.ini", "'" + letters + "'\nt.sch\n1.0\n");
        run_result r = run_binary(dir, {"run.ini"}, "", 30.0);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, "the relative path (record 1) of run.ini \"" + std::string(256, 'x') + "...\" is " +
                                        std::to_string(letters.size()) + " characters long"))
            << r.err.substr(0, 600);
        EXPECT_LT(r.out.size() + r.err.size(), 8192u);
    }
}

// Bytes that are not text: a NUL byte or invalid UTF-8 inside a value makes it malformed, and the
// diagnostic shows them escaped; after the values of a record (a comment) they are skipped.
TEST(HostileInput, NulByteAndInvalidUtf8) {
    struct byte_case {
        const char* what;
        std::string scheme;
        int status;
        std::string message;  // in standard error (status 2) or standard output
    } cases[] = {
        {"NUL inside the level energy", std::string("26 30\n0\n1\n5 0\0 0 1 0 0\n", 22), 1,
         "Problem reading the level header line"},
        {"NUL inside a product energy", std::string("26 30\n1\n1 1 -1 2.5\0\n0\n", 22), 2,
         "malformed value \"2.5\\x00\" for product energy"},
        {"invalid UTF-8 as a product energy", "26 30\n1\n1 1 -1 \xff\xfe\xc3(\n0\n", 2,
         "malformed value \"\\xff\\xfe\\xc3(\" for product energy"},
        {"invalid UTF-8 as the spin", "26 30\n0\n1\n5 0 \xc3 1 0 0\n", 1, "Problem reading the level header line"},
        {"NUL and invalid UTF-8 after the values", std::string("26 30 \0\xff\n0\n1\n5 0 0 1 0 0 \xc0\xaf\0\n", 29), 0,
         "**************** initoutput ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        prepare_run(dir, c.scheme);
        run_result r = run_scheme(dir);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(contains(c.status == 2 ? r.err : r.out, c.message)) << r.out << r.err;
        if (c.status == 0) expect_complete_tables(dir);
    }
}

// Not-a-number and infinite energies, spins, half-lives and branchings pass through the
// arithmetic as IEEE values: the run completes with every table whole and writes them as NaN and
// Infinity. The reader takes inf, infinity and nan in any case, with a sign.
TEST(HostileInput, NotANumberAndInfiniteLevelValues) {
    struct value_case {
        const char* what;
        std::string levels;  // the level block, after "26 30 / 1 reaction / count"
    } cases[] = {
        {"NaN energy", "3\n5 0 0 1 0 0\n7 NaN 2 1 3.5e-9 1\n0 5 0\n9 250 4 1 600 2\n0 7 20\n1 1 80\n"},
        {"infinite energy of the top level",
         "3\n5 0 0 1 0 0\n7 100 2 1 3.5e-9 1\n0 5 0\n9 INF 4 1 600 2\n0 7 20\n1 1 80\n"},
        {"infinite and NaN spins",
         "3\n5 0 nan 1 0 0\n7 100 Infinity 1 3.5e-9 1\n0 5 0\n9 250 -inf 1 600 2\n0 7 20\n1 1 80\n"},
        {"infinite half-lives", "3\n5 0 0 1 inf 0\n7 100 2 1 +INFINITY 1\n0 5 0\n9 250 4 1 600 2\n0 7 20\n1 1 80\n"},
        {"NaN half-life", "3\n5 0 0 1 0 0\n7 100 2 1 nAn 1\n0 5 0\n9 250 4 1 NAN 2\n0 7 20\n1 1 80\n"},
        {"infinite branching", "3\n5 0 0 1 0 0\n7 100 2 1 3.5e-9 1\n0 5 0\n9 250 4 1 600 2\n0 7 inf\n1 1 80\n"},
        {"infinite branchings on both records",
         "3\n5 0 0 1 0 0\n7 100 2 1 3.5e-9 1\n0 5 0\n9 250 4 1 600 2\n0 7 Inf\n1 1 -inf\n"},
        {"NaN branching", "3\n5 0 0 1 0 0\n7 100 2 1 3.5e-9 1\n0 5 0\n9 250 4 1 600 2\n0 7 nan\n1 1 80\n"},
        {"NaN parity", "3\n5 0 0 NaN 0 0\n7 100 2 -inf 3.5e-9 1\n0 5 0\n9 250 4 1 600 2\n0 7 20\n1 1 80\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        prepare_run(dir, "26 30\n1\n1 1 -1 0.0\n" + c.levels);
        run_result r = run_scheme(dir, "1", 60.0);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // Standard error holds only warnings about the scheme, each naming its line, and the notes
        // every plain run gives (where its two-step rates hold, how the systematics would estimate).
        std::istringstream warnings(r.err);
        for (std::string line; std::getline(warnings, line);)
            if (line.rfind("isorates: validity: ", 0) != 0 && line.rfind("isorates: estimates: ", 0) != 0) {
                EXPECT_EQ(line.rfind("levels/t.sch, line ", 0), 0u) << line;
            }
        expect_complete_tables(dir);
    }
}

// A time cut at either end of the numbers a run takes (TimeCutRun refuses those that are not a
// finite number above 0): the shortest cut whose decay constant is a number makes every level that
// decays long-lived, the longest only the stable ground state; a subnormal cut, whose decay
// constant ln 2 / cut is infinite like that of 0, is refused.
TEST(HostileInput, TimeCutsAtTheEndsOfTheRange) {
    struct cut_case {
        const char* cut;
        const char* reported;  // the report's value field
        int long_lived;
    } cases[] = {
        {"1e-300", "  1.0000000000000000E-300", 3},
        {"1e300", "  1.0000000000000001E+300", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cut);
        temp_dir dir;
        prepare_run(dir, small_scheme);
        run_result r = run_scheme(dir, c.cut);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string report = dir.read("output/r/general_information.txt");
        EXPECT_TRUE(
            contains(report, " Isomer cut (s)                                  : " + std::string(c.reported) + "\n"))
            << report;
        EXPECT_TRUE(contains(report, " Number of long-lived states                     :           " +
                                         std::to_string(c.long_lived) + "\n"))
            << report;
        expect_complete_tables(dir);
    }
    temp_dir dir;
    prepare_run(dir, small_scheme);
    const run_result r = run_scheme(dir, "1e-320");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(contains(r.err, "isomer time cut 9.99989e-321 s: give the time cut in seconds")) << r.err;
    EXPECT_TRUE(output_files(dir).empty());
}

// Line ends of CR LF read exactly like LF: the same console output and byte-identical files.
TEST(HostileInput, CarriageReturnLineFeed) {
    std::string crlf;
    for (char ch : small_scheme) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    temp_dir unix_dir, dos_dir;
    prepare_run(unix_dir, small_scheme);
    prepare_run(dos_dir, crlf);
    // The init file and the element symbols with CR LF as well.
    dos_dir.write("element_symbols.txt", [&] {
        std::string text, symbols = dos_dir.read("element_symbols.txt");
        for (char ch : symbols) text += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        return text;
    }());
    run_result a = run_scheme(unix_dir);
    run_result b = run_scheme(dos_dir);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.out, b.out);
    ASSERT_EQ(output_files(unix_dir), output_files(dos_dir));
    for (const std::string& name : output_files(unix_dir))
        EXPECT_EQ(unix_dir.read("output/r/" + name), dos_dir.read("output/r/" + name)) << name;

    temp_dir ini_dir;
    prepare_run(ini_dir, crlf);
    ini_dir.write("run.ini", "'output/r/'\r\n'../../levels/t.sch'\r\n1.0\r\n");
    run_result c = run_binary(ini_dir, {"run.ini"});
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_TRUE(contains(c.out, "Level scheme file  : ../../levels/t.sch\n")) << c.out;
}

// Element symbols: only the first 20 characters of a word and only the first 200 records count.
TEST(HostileInput, ElementSymbolsWithLongWordsAndManyLines) {
    std::string symbols;
    for (int k = 1; k <= 300; ++k) symbols += std::string(5000, static_cast<char>('A' + k % 26)) + " tail\n";
    temp_dir dir;
    prepare_run(dir, small_scheme);
    dir.write("element_symbols.txt", symbols);
    run_result r = run_scheme(dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // Z = 26: the 26th record, cut to 20 characters.
    const std::string symbol(20, static_cast<char>('A' + 26 % 26));
    EXPECT_TRUE(dir.exists("output/r/056" + symbol + "_effective_lifetime_wk.dat")) << r.out;
    EXPECT_TRUE(dir.exists("output/r/" + symbol + "56_1_2.gle"));
    expect_complete_tables(dir);
}

// A path longer than its 256-character field would be cut, and the cut path can name another,
// existing file: the run ends with status 2 naming the path, before it reads or writes anything
// through it. Each case has the file its cut path would name, which must stay untouched and
// unread.
TEST(HostileInput, PathsLongerThan256CharactersEndTheRun) {
    const std::string deep = std::string(200, 'p') + "/" + std::string(31, 'q');  // output/<deep>/: 240
    struct path_case {
        const char* what;
        std::vector<std::string> args;
        std::string stdin_text;
        std::vector<std::pair<std::string, std::string>> files;  // besides the element symbols
        std::string message;
    } cases[] = {
        {"level scheme name of 300 characters, its cut name a valid scheme",
         {"-", std::string(300, 's'), "1", "r"},
         "",
         {{"levels/" + std::string(249, 's'), small_scheme}, {"output/r/.keep", ""}},
         "the level scheme file \"levels/" + std::string(293, 's') + "...\" is 307 characters long"},
        {"output directory of 300 characters",
         {"-", "t.sch", "1", std::string(300, 'd')},
         "",
         {{"levels/t.sch", small_scheme}, {"output/" + std::string(249, 'd'), "someone's\n"}},
         "the output directory \"output/" + std::string(300 - 7, 'd') + "...\" is 308 characters long"},
        {"output directory of 240 characters: the file names pass 256",
         {"-", "t.sch", "1", deep},
         "",
         {{"levels/t.sch", small_scheme}, {"output/" + deep + "/general_informat", "someone's\n"}},
         "the output file \"output/" + deep + "/general_information.txt"},
        {"init file named by 300 characters",
         {"cfg/" + std::string(296, 'i')},
         "",
         {{"cfg/" + std::string(252, 'i'), "'output/r/'\n'../../levels/t.sch'\n1.0\n"}},
         "the init file or level scheme file \"cfg/" + std::string(252, 'i')},
        {"init file name of 300 characters at the prompt",
         {},
         "'cfg/" + std::string(296, 'i') + "'\n",
         {{"cfg/" + std::string(252, 'i'), "'output/r/'\n'../../levels/t.sch'\n1.0\n"}},
         "the name of the init file \"cfg/" + std::string(252, 'i') + "...\" is 300 characters long"},
        {"relative path and scheme name of an init file, together 301 characters",
         {"run.ini"},
         "",
         {{"run.ini", "'" + std::string(200, 'o') + "'\n'" + std::string(100, 'n') + "'\n1.0\n"}},
         "the level scheme file \"" + std::string(200, 'o') + "/" + std::string(99, 'n') + "...\" is 301 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        dir.install_element_symbols();
        for (const auto& [name, content] : c.files) dir.write(name, content);
        const auto before = snapshot(dir);
        run_result r = run_binary(dir, c.args, c.stdin_text);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        EXPECT_TRUE(contains(r.err, "more than the 256 a path may have")) << r.err;
        EXPECT_FALSE(contains(r.out, "A, Z, N")) << "the cut path was read";
        EXPECT_EQ(snapshot(dir), before);
    }
}

}  // namespace
