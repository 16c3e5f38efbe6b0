// The atlas end to end on a tiny RIPL-3 directory: 26Al and 34Cl (real blocks) and an element file
// whose one selected nuclide cannot be imported. Rows, the in-process runs against ordinary runs,
// resuming, shards and the errors that end the atlas as a whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace isorates::test {
namespace {

const std::string root = ISORATES_SOURCE_DIR;

// 250Es: every level "+X" (selected for its 100 s level 2, not importable); 251Es: no long-lived
// excited level (not selected).
const char* const z099 =
    " 250Es  250   99    2    0    2    2    0.000000    0.000000\n"
    "  1   0.000000   6.0  1  3.000E+04  0 u X                    6+  0\n"
    "  2   0.200000   1.0 -1  1.000E+02  0 u X                    1-  0\n"
    " 251Es  251   99    2    1    2    2    0.000000    0.000000\n"
    "  1   0.000000   1.5 -1  1.000E+05  0 u                    3/2-  0\n"
    "  2   0.100000   3.5  1  1.000E-09  1 u                    7/2+  0\n"
    "                                          1     0.1000  1.000E+00  1.000E+00  0.000E+00\n";

void make_library(const temp_dir& dir) {
    dir.install_element_symbols();
    dir.write("ripl/z013.dat", read_file_bytes(root + "/tests/input/ripl/z013.dat"));
    dir.write("ripl/z017.dat", read_file_bytes(root + "/tests/input/ripl/z017.dat"));
    dir.write("ripl/z099.dat", z099);
}

// The lines of a table, without the comment lines that state the atlas's options.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("#", 0) != 0) out.push_back(line);
    return out;
}

// Row by nuclide, each row split at commas (the messages compared here hold none).
std::map<std::string, std::vector<std::string>> rows_of(const std::string& csv) {
    std::map<std::string, std::vector<std::string>> rows;
    const std::vector<std::string> lines = lines_of(csv);
    for (std::size_t k = 1; k < lines.size(); ++k) {
        std::vector<std::string> fields;
        std::istringstream in(lines[k]);
        for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
        rows[fields.at(0)] = fields;
    }
    return rows;
}

TEST(Atlas, RowsDirectoriesAndChart) {
    temp_dir dir;
    make_library(dir);
    // The specified completion: the figures of the example schemes' tables.
    const run_result r =
        run_binary(dir, {"--atlas=ripl", "--output", "out", "--jobs=2", "--estimates=specified"}, "", 300);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("isorates: atlas: 3 nuclides (3 run, 0 complete before, 1 failed)"), std::string::npos)
        << r.err;

    const std::string csv = dir.read("out/atlas.csv");
    // The required columns first, in their order; more may follow.
    EXPECT_EQ(lines_of(csv).at(0).rfind(
                  "nuclide,Z,N,levels,long_lived,isomer_keV,isomer_spin_parity,isomer_half_life_s,therm_kT_two_step,"
                  "therm_kT_all_paths,half_life_kT10_s,half_life_kT30_s,half_life_kT86_s,status,message,",
                  0),
              0u);
    auto rows = rows_of(csv);
    ASSERT_EQ(rows.size(), 3u) << csv;
    // 26Al and 34Cl thermalize at the temperatures of their example schemes' tables.
    const std::vector<std::string> al = rows["26Al"];
    EXPECT_EQ(std::vector<std::string>(al.begin(), al.begin() + 14),
              (std::vector<std::string>{"26Al", "13", "13", "35", "2", "228.305", "0+", "6.346000e+00", "35", "35",
                                        "2.263000e+13", "6.886118e+06", "9.990468e+02", "ok"}));
    // Two long-lived levels, two methods: the slowest mode of the system of the levels and the
    // nucleus table agree for 26Al (to 1e-6 at kT = 30 keV; the nucleus table's two-level form is
    // not the slowest mode everywhere: 121Sn differs by 8%).
    const std::vector<std::string> header = [&] {
        std::vector<std::string> fields;
        std::istringstream in(lines_of(csv).at(0));
        for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
        return fields;
    }();
    const std::size_t slowest = static_cast<std::size_t>(
        std::find(header.begin(), header.end(), "half_life_slowest_mode_kT30_s") - header.begin());
    ASSERT_LT(slowest, al.size());
    EXPECT_NEAR(std::stod(al[slowest]) / std::stod(al[11]), 1.0, 1e-6) << al[slowest];
    EXPECT_EQ(rows["34Cl"][8], "21");
    EXPECT_EQ(rows["34Cl"][9], "21");
    EXPECT_EQ(rows["250Es"][13], "import");
    EXPECT_NE(rows["250Es"][14].find("250Es gives no level to run"), std::string::npos);
    EXPECT_EQ(rows.count("251Es"), 0u);

    // The in-process run of a nuclide writes exactly what an ordinary --all-paths run of its
    // imported scheme writes.
    temp_dir plain;
    plain.install_element_symbols();
    plain.mkdir("output");
    plain.write("26Al.sch", dir.read("out/26Al/26Al.sch"));
    ASSERT_EQ(run_binary(plain, {"--all-paths", "26Al.sch"}).status, 0);
    std::vector<std::string> compared;
    for (const std::string& file : plain.files()) {
        if (file.rfind("output/", 0) != 0) continue;
        const std::string name = file.substr(7);
        EXPECT_EQ(dir.read("out/26Al/" + name), plain.read(file)) << name;
        compared.push_back(name);
    }
    EXPECT_GE(compared.size(), 15u);
    EXPECT_TRUE(dir.exists("out/26Al/atlas_row.txt"));

    const std::string svg = dir.read("out/atlas.svg");
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("<title>26Al: 35 keV</title>"), std::string::npos);
    EXPECT_NE(svg.find("<title>250Es: import: "), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

TEST(Atlas, ResumesAndShards) {
    temp_dir dir;
    make_library(dir);
    ASSERT_EQ(run_binary(dir, {"--atlas=ripl", "--output=out"}, "", 300).status, 0);
    const std::string first = dir.read("out/atlas.csv");

    struct resume_case {
        const char* name;
        std::vector<std::string> extra;
        const char* removed_marker;
        const char* said;
    };
    const resume_case cases[] = {
        {"complete nuclides skipped; the failed one tried again",
         {},
         nullptr,
         "3 nuclides, 2 complete from an earlier run"},
        {"a nuclide without its marker runs again", {}, "out/34Cl/atlas_row.txt", "3 nuclides, 1 complete from"},
        {"other settings run everything again", {"--nmax=10"}, nullptr, "3 nuclides, 0 complete from"},
        {"another estimate policy runs everything again",
         {"--estimates=specified"},
         nullptr,
         "3 nuclides, 0 complete from"},
        {"the default policy after specified runs everything again", {}, nullptr, "3 nuclides, 0 complete from"},
    };
    for (const resume_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.removed_marker != nullptr) std::filesystem::remove(dir / c.removed_marker);
        std::vector<std::string> args = {"--atlas=ripl", "--output=out"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const run_result again = run_binary(dir, args, "", 300);
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_NE(again.err.find(c.said), std::string::npos) << again.err;
        if (c.extra.empty() && std::string(c.name).rfind("the default policy", 0) != 0) {
            EXPECT_EQ(dir.read("out/atlas.csv"), first);
        }
    }

    // Shards: every second nuclide from the first and from the second; cat minus the repeated
    // header gives the rows of the whole atlas.
    for (const char* shard : {"1/2", "2/2"})
        ASSERT_EQ(
            run_binary(dir, {"--atlas=ripl", "--output=sharded", std::string("--shard=") + shard}, "", 300).status, 0);
    const std::vector<std::string> one = lines_of(dir.read("sharded/atlas_shard_1_of_2.csv"));
    const std::vector<std::string> two = lines_of(dir.read("sharded/atlas_shard_2_of_2.csv"));
    EXPECT_EQ(one.size(), 3u);
    EXPECT_EQ(two.size(), 2u);
    std::vector<std::string> merged(one.begin() + 1, one.end());
    merged.insert(merged.end(), two.begin() + 1, two.end());
    std::vector<std::string> whole = lines_of(first);
    whole.erase(whole.begin());
    std::sort(merged.begin(), merged.end());
    std::sort(whole.begin(), whole.end());
    EXPECT_EQ(merged, whole);
    // After the shards, a run over the whole directory finds them complete and writes the
    // complete table.
    const run_result all = run_binary(dir, {"--atlas=ripl", "--output=sharded"}, "", 300);
    EXPECT_NE(all.err.find("2 complete from an earlier run"), std::string::npos) << all.err;
    EXPECT_EQ(dir.read("sharded/atlas.csv"), first);
}

// The estimate policy of the atlas: the measured systematics unless --estimates says otherwise,
// stated in the comment line of atlas.csv and in each nuclide's init file (its rerun command).
// With --estimates=specified the rows of the test library are the rows the atlas gave before it
// took a policy: tests/chart/atlas_specified_rows.csv was written by the atlas of that time
// (header and rows; the columns added since follow them on each line).
TEST(Atlas, EstimatePolicy) {
    temp_dir dir;
    dir.install_element_symbols();
    struct policy_case {
        std::vector<std::string> options;
        const char* comment;
        const char* rerun;
    };
    const policy_case cases[] = {
        {{}, "estimates=systematics", "isorates --all-paths --estimates=systematics out0/26Al/isorates.ini"},
        {{"--estimates=specified"}, "estimates=specified", "isorates --all-paths out1/26Al/isorates.ini"},
        {{"--lowest-multipole"},
         "estimates=lowest-multipole",
         "isorates --all-paths --estimates=lowest-multipole out2/26Al/isorates.ini"},
    };
    std::vector<std::string> specified_lines;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const policy_case& c = cases[k];
        SCOPED_TRACE(c.comment);
        const std::string out = "out" + std::to_string(k);
        std::vector<std::string> args = {"--atlas=" + root + "/tests/input/ripl", "--output=" + out, "--jobs=2"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const run_result r = run_binary(dir, args, "", 300);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string csv = dir.read(out + "/atlas.csv");
        EXPECT_EQ(csv.substr(0, csv.find('\n')),
                  std::string("# isorates --atlas: min-half-life=1 nmax=0 ") + c.comment);
        EXPECT_NE(dir.read(out + "/26Al/isorates.ini").find(std::string("; run again with: ") + c.rerun + "\n"),
                  std::string::npos);
        if (k == 1) specified_lines = lines_of(csv);
        if (k == 0) {
            // The rerun command of the default atlas gives its tables: the in-process runs took
            // the policy as a plain run takes it.
            temp_dir plain;
            plain.install_element_symbols();
            plain.mkdir("output");
            plain.write("26Al.sch", dir.read(out + "/26Al/26Al.sch"));
            ASSERT_EQ(run_binary(plain, {"--all-paths", "--estimates=systematics", "26Al.sch"}).status, 0);
            int compared = 0;
            for (const std::string& file : plain.files()) {
                if (file.rfind("output/", 0) != 0 || file.find("effective") == std::string::npos) continue;
                EXPECT_EQ(dir.read(out + "/26Al/" + file.substr(7)), plain.read(file)) << file;
                ++compared;
            }
            EXPECT_GT(compared, 0);
        }
    }
    const std::vector<std::string> before = lines_of(read_file_bytes(root + "/tests/chart/atlas_specified_rows.csv"));
    ASSERT_EQ(before.size(), 9u);
    for (const std::string& line : before) {
        SCOPED_TRACE(line);
        const auto now = std::find_if(specified_lines.begin(), specified_lines.end(), [&](const std::string& l) {
            return l.compare(0, line.size(), line) == 0 && (l.size() == line.size() || l[line.size()] == ',');
        });
        EXPECT_NE(now, specified_lines.end());
    }
}

// A hand-made nuclide (tests/chart/fixtures/z099_isomers.dat): ground state 2+ (1e5 s, beta),
// 50 keV 2+ without a half-life (with the specified completion its only lower level has its spin:
// no estimate reaches it, rate 0), measured isomers at 100 keV 5- (100 s) and 200 keV 9+ (10 s),
// and 300 keV 15- without a half-life (long-lived by an M6 estimate). Only the measured levels
// are isomers, each with a row of its own; the others are listed as long-lived by estimates.
TEST(Atlas, EveryMeasuredIsomerAndNoFalseOne) {
    temp_dir dir;
    dir.install_element_symbols();
    dir.write("ripl/z099.dat", read_file_bytes(root + "/tests/chart/fixtures/z099_isomers.dat"));
    struct isomer_case {
        std::vector<std::string> options;
        std::vector<std::string> isomers;  // isomer_keV of the rows, in order
        const char* by_estimates;          // long_lived_by_estimates of every row
    };
    const isomer_case cases[] = {
        {{"--estimates=specified"},
         {"100.000", "200.000"},
         "50.000 keV 2+: no estimate reaches it; 300.000 keV 15-: estimated half-life 3.494746e+23 s"},
        // Equal spins get an M1 estimate: the 50 keV level decays, and is no longer long-lived.
        {{}, {"100.000", "200.000"}, "300.000 keV 15-: estimated half-life 3.494746e+23 s"},
        // Only the false isomer imported: the nuclide has no isomer row.
        {{"--estimates=specified", "--nmax=2"}, {""}, "50.000 keV 2+: no estimate reaches it"},
    };
    int k = 0;
    for (const isomer_case& c : cases) {
        const std::string out = "out" + std::to_string(k++);
        SCOPED_TRACE(out);
        std::vector<std::string> args = {"--atlas=ripl", "--output=" + out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const run_result r = run_binary(dir, args, "", 300);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string csv = dir.read(out + "/atlas.csv");
        const std::vector<std::string> lines = lines_of(csv);
        ASSERT_EQ(lines.size(), c.isomers.size() + 1) << csv;
        std::vector<std::string> header;
        std::istringstream in(lines[0]);
        for (std::string f; std::getline(in, f, ',');) header.push_back(f);
        const auto column = [&](const std::string& name) {
            return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
        };
        for (std::size_t row = 0; row < c.isomers.size(); ++row) {
            std::vector<std::string> fields;
            std::istringstream line(lines[row + 1]);
            for (std::string f; std::getline(line, f, ',');) fields.push_back(f);
            fields.resize(header.size());
            EXPECT_EQ(fields[column("status")], "ok");
            EXPECT_EQ(fields[column("isomer_keV")], c.isomers[row]);
            // The fixture's isomers give a half-life but no gamma and no decay mode: nothing was seen
            // to decay, so the half-life is a lower limit.
            EXPECT_EQ(fields[column("isomer_half_life_source")], c.isomers[row].empty() ? "" : "lower-limit");
            EXPECT_EQ(fields[column("ground_half_life_source")], "measured");
            EXPECT_EQ(fields[column("long_lived_by_estimates")], c.by_estimates);
            if (c.isomers[row].empty()) {
                EXPECT_NE(fields[column("message")].find("long-lived ones are so by their estimates only"),
                          std::string::npos);
            }
        }
        // The chart has one square for the nuclide: the isomer that thermalizes first (5-, the
        // 9+ never does).
        const std::string svg = dir.read(out + "/atlas.svg");
        std::size_t squares = 0;
        for (std::size_t at = svg.find("<title>250Es: "); at != std::string::npos;
             at = svg.find("<title>250Es: ", at + 1))
            ++squares;
        EXPECT_EQ(squares, 1u) << svg;
        if (c.isomers.size() == 2) {
            EXPECT_EQ(svg.find("<title>250Es: not below 1000 keV</title>"), std::string::npos) << svg;
        }
        // Resumed with the same options: the rows of every isomer come back from the mark.
        const run_result again = run_binary(dir, args, "", 300);
        EXPECT_NE(again.err.find("1 complete from an earlier run"), std::string::npos) << again.err;
        EXPECT_EQ(dir.read(out + "/atlas.csv"), csv);
    }
}

TEST(Atlas, ErrorsEndTheAtlas) {
    temp_dir dir;
    make_library(dir);
    dir.mkdir("empty");
    temp_dir bare;  // no element_symbols.txt
    bare.write("ripl/z099.dat", z099);
    struct error_case {
        const temp_dir* where;
        std::vector<std::string> args;
        const char* message;
    };
    const error_case cases[] = {
        {&dir, {"--atlas=ripl"}, "--atlas needs --output=DIR"},
        {&dir, {"--atlas=ripl", "--output=out", "--shard=3/2"}, "--shard=3/2: give K/N with 1 <= K <= N"},
        {&dir, {"--atlas=ripl", "--output=out", "--shard=0/2"}, "give K/N"},
        {&dir, {"--atlas=ripl", "--output=out", "--jobs=0"}, "--jobs=0"},
        {&dir, {"--atlas=ripl", "--output=out", "--min-half-life=0"}, "--min-half-life=0"},
        {&dir, {"--atlas=ripl", "--output=out", "--estimates=measured"}, "--estimates=measured: give specified"},
        {&dir,
         {"--atlas=ripl", "--output=out", "--lowest-multipole", "--estimates=systematics"},
         "--lowest-multipole is --estimates=lowest-multipole"},
        {&dir,
         {"--atlas=ripl", "--output=out", "--nuclide=26Al"},
         "--nuclide goes with --import-ripl=FILE, not with --atlas=DIR"},
        {&dir, {"--atlas=empty", "--output=out"}, "holds no RIPL-3 level files"},
        {&dir, {"--atlas=nowhere", "--output=out"}, "cannot open the RIPL-3 directory \"nowhere\""},
        {&dir, {"--atlas=ripl", "--output=no/such/dir"}, "cannot create the directory \"no/such/dir\""},
        {&bare, {"--atlas=ripl", "--output=out"}, "element_symbols.txt is not in the working directory"},
    };
    for (const error_case& c : cases) {
        SCOPED_TRACE(c.message);
        const run_result r = run_binary(*c.where, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace isorates::test
