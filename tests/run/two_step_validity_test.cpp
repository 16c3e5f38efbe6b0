// Where the two-step rates hold, judged against the all-paths rates through the binary on the
// examples: the kT the run states, the exports' `valid` column and headers, the method the
// exports take by default, the reports of several nuclei in one --output directory, and how the
// run and the atlas say their estimate policy.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_binary.hpp"
#include "support/text_words.hpp"

namespace isorates::test {
namespace {

const std::string root = ISORATES_SOURCE_DIR;

void install_example(const temp_dir& dir, const std::string& nucleus) {
    dir.install_element_symbols();
    dir.write(nucleus + ".sch", read_file_bytes(root + "/examples/" + nucleus + ".sch"));
    dir.mkdir("out");
}

// The kT = 1..1000 keV values of column 2 of a table the run wrote (after its header line).
std::vector<double> column_two(const std::string& text) {
    std::vector<double> values;
    const std::vector<std::string> lines = lines_of(text);
    for (std::size_t k = 1; k < lines.size(); ++k) values.push_back(number(words_of(lines[k]).at(1)));
    return values;
}

// "agree with the all-paths rates within 10 % up to kT = 24 keV and depart from 25 keV" on
// standard error: the two kT.
struct stated_range {
    int agree = -1, depart = -1;
};
// The whole number after `label` in `text` (after `from` on); -1 when there is none. Read without
// std::regex, which GCC 12 warns about in the sanitizer build.
int number_after(const std::string& text, const std::string& label, std::size_t from = 0) {
    const std::size_t at = text.find(label, from);
    if (at == std::string::npos) return -1;
    const std::size_t digits = at + label.size();
    const std::size_t end = text.find_first_not_of("0123456789", digits);
    return end == digits ? -1 : std::stoi(text.substr(digits, end - digits));
}

stated_range stated(const std::string& err) {
    const std::size_t line = err.find("isorates: validity: ");
    if (line == std::string::npos) return {};
    return {number_after(err, " up to kT = ", line), number_after(err, " keV and depart from ", line)};
}

// Whether the two-step value agrees with the all-paths one as the tool states it: within the
// tolerance of the all-paths rate, or both below 1e-30 /s.
bool agrees(double two_step, double all_paths, double tolerance) {
    if (std::fabs(two_step) < 1e-30 && std::fabs(all_paths) < 1e-30) return true;
    return std::fabs(two_step - all_paths) <= tolerance * std::fabs(all_paths);
}

// 26Al's two-step half-life is off by orders of magnitude from 35 keV on while the count of
// excited pairs (general_information.txt) calls it valid up to 90 keV; 85Kr's isomer-to-ground
// rate departs too. The stated kT must be the last at which every table agrees with its
// all-paths twin, and the next one the first at which one does not.
TEST(TwoStepValidity, StatedKtIsWhereEveryTableStopsAgreeing) {
    struct example {
        const char* nucleus;
        const char* tolerance;  // nullptr: the default, 10 %
        double fraction;
    };
    for (const example& e :
         {example{"26Al", nullptr, 0.1}, example{"85Kr", nullptr, 0.1}, example{"26Al", "0.5", 0.5}}) {
        SCOPED_TRACE(std::string(e.nucleus) + (e.tolerance ? std::string(" tolerance ") + e.tolerance : ""));
        temp_dir dir;
        install_example(dir, e.nucleus);
        std::vector<std::string> args = {"--all-paths", "--output=out", std::string(e.nucleus) + ".sch"};
        if (e.tolerance) args.insert(args.begin(), std::string("--validity-tolerance=") + e.tolerance);
        const run_result r = run_binary(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        const stated_range range = stated(r.err);
        ASSERT_GE(range.agree, 1) << r.err;
        ASSERT_EQ(range.depart, range.agree + 1) << r.err;

        bool departs_at_stated = false;
        int tables = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "out")) {
            const std::string name = entry.path().filename().string();
            const std::string suffix = "_allpaths.dat";
            if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            ++tables;
            const std::string two_step_name = name.substr(0, name.size() - suffix.size()) + "_wk.dat";
            const std::vector<double> exact = column_two(dir.read("out/" + name));
            const std::vector<double> two_step = column_two(dir.read("out/" + two_step_name));
            ASSERT_EQ(exact.size(), 1000u) << name;
            ASSERT_EQ(two_step.size(), 1000u) << two_step_name;
            for (int kt = 1; kt <= range.agree; ++kt)
                EXPECT_TRUE(agrees(two_step[kt - 1], exact[kt - 1], e.fraction))
                    << two_step_name << " at " << kt << " keV: " << two_step[kt - 1] << " against " << exact[kt - 1];
            departs_at_stated =
                departs_at_stated || !agrees(two_step[range.depart - 1], exact[range.depart - 1], e.fraction);
        }
        EXPECT_GE(tables, 5);  // decays of both levels, both transitions, the nucleus
        EXPECT_TRUE(departs_at_stated) << "no table departs at " << range.depart << " keV";
        // The specified report keeps its own count.
        EXPECT_NE(dir.read("out/general_information.txt").find("Maximum temperature with valid assumptions"),
                  std::string::npos);
    }
}

// The export CSV's rows: (kT, method) -> valid, and the comment lines.
struct csv_export {
    std::map<std::pair<double, std::string>, std::string> valid;
    std::vector<std::string> comments;
};
csv_export read_csv(const std::string& text) {
    csv_export out;
    for (const std::string& line : lines_of(text)) {
        if (line.rfind("#", 0) == 0) {
            out.comments.push_back(line);
            continue;
        }
        std::vector<std::string> f;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, ',');) f.push_back(field);
        // method,kT_keV,quantity,from_id,from_keV,to,to_keV,T9,rate_per_s,valid
        if (f.size() < 10 || f[0] == "method") continue;
        out.valid[{std::stod(f[1]), f[0]}] = f[9];
    }
    return out;
}

bool has_comment(const csv_export& csv, const std::string& start) {
    for (const std::string& c : csv.comments)
        if (c.rfind(start, 0) == 0) return true;
    return false;
}

// Without --method the exports take the all-paths rates (and their tables are written); the
// two-step rates only when asked for by name; the two-step rows are valid exactly up to the kT the
// run states, whatever the count of excited pairs says; every export names method and estimates.
TEST(TwoStepValidity, ExportsTakeAllPathsUnlessAskedAndMarkValidityByAgreement) {
    struct method_case {
        std::vector<std::string> options;
        bool all_paths_rows, two_step_rows, tables_of_all_paths;
    };
    for (const method_case& c : {method_case{{}, true, true, true}, method_case{{"--all-paths"}, true, true, true},
                                 method_case{{"--method=all-paths"}, true, true, true},
                                 method_case{{"--method=two-step"}, false, true, false}}) {
        std::string shown;
        for (const std::string& o : c.options) shown += o + " ";
        SCOPED_TRACE(shown);
        temp_dir dir;
        install_example(dir, "26Al");
        std::vector<std::string> args = c.options;
        for (const char* a : {"--export=csv,mesa", "--output=out", "26Al.sch"}) args.push_back(a);
        const run_result r = run_binary(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        const stated_range range = stated(r.err);
        ASSERT_GE(range.agree, 1) << r.err;
        EXPECT_EQ(dir.exists("out/026Al_effective_lifetime_allpaths.dat"), c.tables_of_all_paths);

        const csv_export csv = read_csv(dir.read("out/026Al_effective_rates.csv"));
        EXPECT_EQ(csv.valid.count({30, "all-paths"}) == 1, c.all_paths_rows);
        EXPECT_EQ(csv.valid.count({30, "two-step"}) == 1, c.two_step_rows);
        for (int kt : {1, range.agree, range.depart, 90, 1000}) {
            EXPECT_EQ(csv.valid.at({double(kt), "two-step"}), kt <= range.agree ? "true" : "false") << kt;
            if (c.all_paths_rows) {
                EXPECT_EQ(csv.valid.at({double(kt), "all-paths"}), "true") << kt;
            }
        }
        EXPECT_TRUE(has_comment(csv, c.all_paths_rows ? "# method: all-paths" : "# method: two-step"));
        EXPECT_TRUE(has_comment(csv, "# estimates: specified"));
        EXPECT_TRUE(has_comment(csv, "# two-step rates: agree with the all-paths rates within 10 % up to kT = " +
                                         std::to_string(range.agree) + " keV"));
        const std::string mesa = dir.read("out/r_al26-1_to_al26-2.dat");
        EXPECT_NE(mesa.find(c.all_paths_rows ? "# method: all-paths" : "# method: two-step"), std::string::npos);
        EXPECT_NE(mesa.find("# estimates: specified"), std::string::npos);
    }
}

TEST(TwoStepValidity, MethodAndToleranceRefusedWhenTheyCannotBeTaken) {
    temp_dir dir;
    install_example(dir, "26Al");
    struct refused {
        std::vector<std::string> options;
        const char* says;
    };
    for (const refused& c : {refused{{"--method=exact"}, "--method=exact: give two-step or all-paths"},
                             refused{{"--all-paths", "--method=two-step"}, "give one of them"},
                             refused{{"--validity-tolerance=0"}, "--validity-tolerance=0: give"},
                             refused{{"--validity-tolerance=inf"}, "--validity-tolerance=inf: give"},
                             refused{{"--validity-tolerance=0x1p-3"}, "--validity-tolerance=0x1p-3: give"},
                             refused{{"--validity-tolerance=10%"}, "--validity-tolerance=10%: give"}}) {
        std::vector<std::string> args = c.options;
        args.push_back("--output=out");
        args.push_back("26Al.sch");
        const run_result r = run_binary(dir, args);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(dir.exists("out/general_information.txt")) << c.says;
    }
}

// 26Al then 85Kr into one --output directory: each keeps its own report and Weisskopf log, the
// very bytes of a run of that nucleus alone.
TEST(NetworkDirectory, SeveralNucleiKeepTheirReports) {
    temp_dir dir;
    install_example(dir, "26Al");
    install_example(dir, "85Kr");
    dir.mkdir("alone");
    for (const char* nucleus : {"26Al", "85Kr"}) {
        const run_result r = run_binary(dir, {"--output=out", std::string(nucleus) + ".sch"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    for (const char* stem : {"026Al", "085Kr"}) {
        SCOPED_TRACE(stem);
        temp_dir alone;
        const std::string nucleus = std::string(stem).substr(1);
        install_example(alone, nucleus);
        ASSERT_EQ(run_binary(alone, {"--output=out", nucleus + ".sch"}).status, 0);
        for (const char* report : {"general_information.txt", "weisskopf_approximation.txt"})
            EXPECT_EQ(dir.read(std::string("out/") + stem + "/" + report), alone.read(std::string("out/") + report))
                << report;
    }
    // The shared names hold the last nucleus' report, as before.
    EXPECT_EQ(dir.read("out/general_information.txt"), dir.read("out/085Kr/general_information.txt"));
}

std::optional<int> all_paths_thermalization(const std::string& data) {
    const std::size_t line = data.find("\"thermalization_kt\": [");
    if (line == std::string::npos) return std::nullopt;
    const int kt = number_after(data, "[\"all paths\", ", line);
    return kt < 0 ? std::nullopt : std::optional<int>(kt);
}

// 85Kr thermalizes at 26 keV as specified and at 31 keV by the systematics (the atlas's policy):
// a specified run says both once, and they are the temperatures the figures of a run under each
// policy carry; a run by the systematics says its policy once and nothing more.
TEST(EstimatesSaidOnce, SpecifiedRunSaysWhereTheSystematicsThermalize) {
    std::optional<int> figure[2];
    std::string err[2];
    const char* policies[] = {"--estimates=specified", "--estimates=systematics"};
    for (int p = 0; p < 2; ++p) {
        temp_dir dir;
        install_example(dir, "85Kr");
        const run_result r = run_binary(dir, {policies[p], "--figures", "--output=out", "85Kr.sch"});
        ASSERT_EQ(r.status, 0) << r.err;
        err[p] = r.err;
        figure[p] = all_paths_thermalization(dir.read("out/Kr85_rates.json"));
        ASSERT_TRUE(figure[p].has_value());
    }
    EXPECT_NE(*figure[0], *figure[1]);
    const std::size_t note = err[0].find("isorates: estimates: specified ");
    ASSERT_NE(note, std::string::npos) << err[0];
    EXPECT_EQ(number_after(err[0], " thermalize at ", note), *figure[0]) << err[0];
    EXPECT_EQ(number_after(err[0], " keV, by the systematics at ", note), *figure[1]) << err[0];
    for (const std::string& e : err) {
        std::size_t said = 0;
        for (const std::string& line : lines_of(e)) said += line.rfind("isorates: estimates:", 0) == 0 ? 1 : 0;
        EXPECT_EQ(said, 1u) << e;
    }
}

// The atlas says its policy and the two-step rates' validity once for all its nuclides, and its
// row gives where the two-step rates hold: the kT a run of the nuclide's own scheme states.
TEST(EstimatesSaidOnce, AtlasSaysItsPolicyOnceAndWhereTwoStepHolds) {
    temp_dir dir;
    dir.install_element_symbols();
    dir.write("ripl/z013.dat", read_file_bytes(root + "/tests/input/ripl/z013.dat"));
    dir.write("ripl/z017.dat", read_file_bytes(root + "/tests/input/ripl/z017.dat"));
    const run_result r = run_binary(dir, {"--atlas=ripl", "--output=out", "--jobs=2"}, "", 300);
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t said = 0;
    for (const std::string& line : lines_of(r.err)) said += line.find("estimates:") != std::string::npos ? 1 : 0;
    EXPECT_EQ(said, 1u) << r.err;
    EXPECT_NE(r.err.find("isorates: atlas: estimates: systematics"), std::string::npos) << r.err;
    // Where the two-step rates hold is said once too, for all nuclides, not once per nuclide.
    std::size_t validity = 0;
    for (const std::string& line : lines_of(r.err)) validity += line.find("validity:") != std::string::npos ? 1 : 0;
    EXPECT_EQ(validity, 1u) << r.err;
    EXPECT_NE(r.err.find("isorates: atlas: validity: the two-step rates of "), std::string::npos) << r.err;

    std::vector<std::string> header, row;
    for (const std::string& line : lines_of(dir.read("out/atlas.csv"))) {
        if (line.rfind("#", 0) == 0) continue;
        std::vector<std::string> f;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, ',');) f.push_back(field);
        if (header.empty())
            header = f;
        else if (f.at(0) == "26Al")
            row = f;
    }
    ASSERT_FALSE(row.empty());
    std::size_t column = 0;
    while (column < header.size() && header[column] != "two_step_valid_to_kT") ++column;
    ASSERT_LT(column, header.size());
    // The nuclide's own scheme and init file, run alone by the same policy.
    const run_result alone = run_binary(dir, {"--estimates=systematics", "out/26Al/isorates.ini"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    const stated_range range = stated(alone.err);
    ASSERT_GE(range.agree, 1) << alone.err;
    EXPECT_EQ(row.at(column), std::to_string(range.agree));
}

}  // namespace
}  // namespace isorates::test
