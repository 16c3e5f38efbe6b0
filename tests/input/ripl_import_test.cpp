// The RIPL-3 importer on small element files written column by column as RIPL writes them: both
// layouts, repeated blocks, unknown spins, "+X" levels, the decay modes, the gamma weights and
// malformed files.
#include "input/ripl_import.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "textio/run_outcome.hpp"
#include "textio/printf_text.hpp"

namespace isorates {
namespace {

// Each character goes through std::toupper as unsigned char, since passing a negative char value
// is undefined; the identification test uses this to write odd-Z names in capitals.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Identification record (a5,6i5,2f12.6).
std::string header(const char* name, int a, int z, int levels, int nmax) {
    // Six integers follow the name: A, Z, the level count, a fixed 0, and nmax twice. The two
    // trailing reals are fixed too, so only the name, A, Z, level count and nmax differ between
    // blocks.
    return printf_text("%5s%5d%5d%5d%5d%5d%5d%12.6f%12.6f\n", name, a, z, levels, 0, nmax, nmax, 10.0, 8.0);
}

// One decay-mode entry of a level record. All three fields are copied into the line as text, so a
// case can give the exact digits of either layout, or a short or malformed value.
struct decay {
    const char* modifier;
    const char* percent;  // as the file writes it (e10.4 in 2015, f10.4 in 2009)
    const char* mode;
};

// Level record (i3,1x,f10.6,1x,f5.1,i3,1x,e10.3,i3,1x,a1,1x,a4,1x,a18,i3,n(1x,a2,1x,e10.4,1x,a7)),
// with the 2015 layout's trailing shift and band when `layout_2015`.
std::string level(int n, double e_mev, double j, int p, const char* half_life, int gammas, const char* flag = "u",
                  const char* unc = "", const char* jpi = "", std::vector<decay> decays = {}, bool layout_2015 = true) {
    // Fields are written at fixed widths: number 3, energy 10 (MeV, six decimals), spin 5, parity
    // 3, half-life text 10, gamma count 3, flag 1, uncertainty 4 left-aligned, Jpi 18. The decay
    // count comes from decays.size(), so it matches the entries unless a test cuts the line. The
    // count field ends at column 66.
    std::string line = printf_text("%3d %10.6f %5.1f%3d %10s%3d %1s %-4s %18s%3zu", n, e_mev, j, p, half_life, gammas,
                                   flag, unc, jpi, decays.size());
    // Each entry adds a space, the modifier in 2 columns, the percent text in 10 and the mode
    // left-aligned in 7.
    for (const decay& d : decays) line += printf_text(" %2s %10s %-7s", d.modifier, d.percent, d.mode);
    // Only the 2015 layout gets the trailing shift (0.0) and band (0); the 2009 layout ends after
    // the decay entries.
    if (layout_2015) line += printf_text("%10.6f %2d", 0.0, 0);
    return line + "\n";
}

// Gamma record (39x,i4,1x,f10.3,3(1x,e10.3)).
std::string gamma(int final_level, double e_mev, double pg, double pe, double icc) {
    // The final level number starts after 39 blank columns. Pg, Pe and the conversion coefficient
    // are written in E notation with three decimals.
    return printf_text("%39s%4d %10.4f %10.3E %10.3E %10.3E\n", "", final_level, e_mev, pg, pe, icc);
}

// The file name is always "z026.dat", so the error texts expected below start with it. Most tests
// rely on the defaults: nmax 0 and the ripl spin policy.
ripl_import_result import(const std::string& content, const std::string& nuclide, int nmax = 0,
                          ripl_spin_policy spins = ripl_spin_policy::ripl) {
    ripl_import_options options;
    options.nuclide = nuclide;
    options.nmax = nmax;
    options.spins = spins;
    return import_ripl("z026.dat", content, options);
}

// The lines of the scheme without their trailing comments, from the level count on.
std::vector<std::string> records(const ripl_import_result& r) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    // Walks the scheme one newline-terminated line at a time.
    while (pos < r.scheme.size()) {
        std::size_t end = r.scheme.find('\n', pos);
        std::string line = r.scheme.substr(pos, end - pos);
        pos = end + 1;
        // A line with no double space would have no comment split off, and the comparisons below
        // would then see the comment text.
        EXPECT_NE(line.find("  "), std::string::npos) << "every line carries a comment: " << line;
        // The cut is at the first run of three spaces. If there is none, find gives npos and the
        // whole line is kept.
        out.push_back(line.substr(0, line.find("   ")));
    }
    return out;
}

// Matches a substring of any warning, so a test pins only the distinctive part of the message.
bool has_warning(const ripl_import_result& r, const std::string& part) {
    for (const std::string& w : r.warnings)
        if (w.find(part) != std::string::npos) return true;
    return false;
}

TEST(RiplImport, ReadsBothLayouts) {
    // 52Fe as the 2009 file prints it (f10.3 gamma energies, e10.2 half-lives, no trailing fields)
    // and the same levels in the 2015 layout (e10.3, trailing shift and band).
    for (bool layout_2015 : {false, true}) {
        SCOPED_TRACE(layout_2015 ? "2015" : "2009");
        const std::string file =
            header("52Fe", 52, 26, 3, 3) +
            level(1, 0.0, 0.0, 1, layout_2015 ? "2.980E+04" : " 2.98E+04", 0, "u", "", "0+",
                  {{"=", layout_2015 ? "1.0000E+02" : "  100.0000", "%EC+%B+"}}, layout_2015) +
            level(2, 0.84945, 2.0, 1, layout_2015 ? "7.800E-12" : " 7.80E-12", 1, "u", "", "2+", {}, layout_2015) +
            gamma(1, 0.849, 9.997e-1, 1.0, 2.919e-4) +
            level(3, 6.958, 12.0, 1, layout_2015 ? "4.590E+01" : " 4.59E+01", 2, "u", "", "12+", {}, layout_2015) +
            gamma(2, 0.465, 4.242e-1, 0.25, 1.67e-2) + gamma(1, 0.597, 5.655e-1, 0.75, 5.7e-3);
        // The nuclide is asked for in lowercase and comes back in the file's spelling.
        const ripl_import_result r = import(file, "52fe");
        EXPECT_EQ(r.nuclide, "52Fe");
        const std::vector<std::string> expected = {"26 26 1",
                                                   "1",
                                                   "2 -1 1 0.0",
                                                   "3",
                                                   "1 0.000 0 1 2.980000e+04 1",
                                                   "1 2 1.000000e+00",
                                                   "2 849.450 2 1 7.800000e-12 1",
                                                   "0 1 1.000000e+00",
                                                   "3 6958.000 12 1 4.590000e+01 2",
                                                   "0 2 2.500000e-01",
                                                   "0 1 7.500000e-01"};
        EXPECT_EQ(records(r), expected) << r.scheme;
        // The first level's comment carries the RIPL level number, the Jpi text and the flag.
        EXPECT_NE(r.scheme.find("# RIPL#3 Jpi=12+ flag=u"), std::string::npos);
    }
}

TEST(RiplImport, RepeatedBlockIsReadOnce) {
    const std::string block_a = header("49Fe", 49, 26, 1, 1) + level(1, 0.0, 3.5, -1, "7.000E-02", 0, "u", "", "7/2-");
    const std::string block_b = header("49Fe", 49, 26, 1, 1) + level(1, 0.0, 0.5, 1, "9.000E-02", 0, "u", "", "1/2+");
    const std::string file = header("48Fe", 48, 26, 1, 1) + level(1, 0.0, 0.0, 1, "4.400E-02", 0) + block_a + block_b +
                             header("50Fe", 50, 26, 1, 1) + level(1, 0.0, 0.0, 1, "1.500E-01", 0);
    const ripl_import_result r = import(file, "49Fe");
    // Index 3 is the ground-state record. Spin 3.5, parity -1 and half-life 7e-2 show that block_a
    // was taken, not the later block_b of the same nuclide.
    EXPECT_EQ(records(r)[3], "1 0.000 3.5 -1 7.000000e-02 0");
    // The listing names each isotope once; the one after the repeated block is still found.
    const std::vector<ripl_nuclide> listed = list_ripl_nuclides("z026.dat", file);
    // Four blocks are in the file but only three isotopes are listed, because the repeated 49Fe
    // appears once.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[1].nuclide, "49Fe");
    EXPECT_EQ(listed[2].nuclide, "50Fe");
    // 50Fe comes after the repeated block and is still imported.
    EXPECT_EQ(records(import(file, "50Fe"))[3], "1 0.000 0 1 1.500000e-01 0");
}

TEST(RiplImport, LevelSelection) {
    // Level 3 is "+X", level 4 has flag c, level 5 unknown spin, level 6 is beyond.
    const std::string file = header("56Fe", 56, 26, 6, 6) + level(1, 0.0, 0.0, 1, "", 0, "u", "", "0+") +
                             level(2, 0.8468, 2.0, 1, "6.000E-12", 1, "u", "", "2+") + gamma(1, 0.8468, 1, 1, 0) +
                             level(3, 1.0, 4.0, 1, "", 1, "u", "X", "(4+)") + gamma(2, 0.15, 1, 1, 0) +
                             level(4, 2.085, 4.0, 1, "", 2, "c", "", "(2,4)+") + gamma(3, 1.0, 1, 1, 0) +
                             gamma(2, 1.24, 1, 1, 0) + level(5, 2.6, -1.0, 0, "", 0, " ", "", "") +
                             level(6, 2.7, 2.0, 1, "", 0, "u", "", "2+");
    struct selection_case {
        const char* name;
        int nmax;
        ripl_spin_policy spins;
        std::vector<int> levels;
    };
    // Under the ripl policy, level 3 is dropped for its "X" uncertainty and level 5 (spin -1,
    // blank flag) ends the list, so level 6 is never taken. Under strict, level 4's flag c stops
    // the list after level 2.
    const selection_case cases[] = {
        {"unknown spin ends the list, +X dropped", 0, ripl_spin_policy::ripl, {1, 2, 4}},
        {"strict stops at flag c", 0, ripl_spin_policy::strict, {1, 2}},
        {"nmax counts written levels", 2, ripl_spin_policy::ripl, {1, 2}},
    };
    for (const selection_case& c : cases) {
        SCOPED_TRACE(c.name);
        const ripl_import_result r = import(file, "56Fe", c.nmax, c.spins);
        std::vector<int> numbers;
        for (const ripl_level& l : r.levels) numbers.push_back(l.number);
        EXPECT_EQ(numbers, c.levels);
    }
    const ripl_import_result r = import(file, "56Fe");
    EXPECT_TRUE(has_warning(r, "level 3 (1000.000+X keV): uncertain energy"));
    // The gamma of level 4 to the dropped level is dropped; the other one carries the weight.
    EXPECT_TRUE(has_warning(r, "level 4: gamma to level 3 dropped"));
    // Level 4's gamma to the dropped level 3 is removed, so its only remaining gamma, to level 2,
    // carries weight 1.
    EXPECT_EQ(records(r).back(), "0 2 1.000000e+00");
    EXPECT_NE(r.scheme.find("(level 5 (2600.000 keV) has no spin/parity assignment; skipped: 3)"), std::string::npos);
    // A blank half-life and -1 are both "not given".
    EXPECT_EQ(records(r)[3], "1 0.000 0 1 -1.000000e+00 0");

    // --emax: no level above the energy (keV) is taken.
    ripl_import_options below_2_mev;
    below_2_mev.nuclide = "56Fe";
    below_2_mev.emax_kev = 2000;
    // With emax 2000 keV, level 4 (2085 keV) and everything above it are out. Level 3 is dropped
    // anyway, so levels 1 and 2 remain.
    EXPECT_EQ(import_ripl("z026.dat", file, below_2_mev).levels.size(), 2u);

    // The completeness limit Nmax is a level number: no level above it is taken.
    const std::string limited = header("56Fe", 56, 26, 3, 2) + level(1, 0.0, 0.0, 1, "", 0) +
                                level(2, 0.8468, 2.0, 1, "", 0) + level(3, 2.0, 2.0, 1, "", 0);
    // The header announces 3 levels but gives Nmax 2. Level 3 is complete in every field and is
    // still left out.
    EXPECT_EQ(import(limited, "56Fe").levels.size(), 2u);
}

TEST(RiplImport, DecayModesBecomeChannels) {
    struct mode_case {
        const char* name;
        std::vector<decay> decays;
        std::vector<std::string> records;  // after the level record
        std::vector<std::string> channels;
    };
    // Channel lines read as ID, change of Z, change of N, energy, as the level scheme reader
    // applies them. Examples: IT 21.2% becomes a gamma record of weight 0.212 next to B- at 0.788.
    // EC+B+ 55.4% with no IT leaves 0.446 to the gammas. B- 100 and B-N 30 give 0.7 and 0.3. "GT
    // 99" alpha leaves 0.01 to the gammas.
    const mode_case cases[] = {
        {"EC and beta+ merged",
         {{"=", "6.0000E+01", "%EC"}, {"=", "4.0000E+01", "%B+"}},
         {"1 2 1.000000e+00"},
         {"2 -1 1 0.0"}},
        {"IT goes to the gammas",
         {{"=", "7.8800E+01", "%B-"}, {"=", "2.1200E+01", "%IT"}},
         {"0 1 2.120000e-01", "1 1 7.880000e-01"},
         {"1 1 -1 0.0"}},
        {"no IT given: the rest is gammas",
         {{"=", "5.5400E+01", "%EC+B+"}},
         {"0 1 4.460000e-01", "1 2 5.540000e-01"},
         {"2 -1 1 0.0"}},
        {"delayed neutron off its parent",
         {{"=", "1.0000E+02", "%B-"}, {"=", "3.0000E+01", "%B-N"}},
         {"1 1 7.000000e-01", "1 6 3.000000e-01"},
         {"1 1 -1 0.0", "6 1 -2 0.0"}},
        {"repeated entry read once, fission ignored",
         {{"=", "1.0000E+02", "%B-"}, {"=", "1.0000E+02", "%B-"}, {"=", "1.0000E-03", "%SF"}},
         {"1 1 1.000000e+00"},
         {"1 1 -1 0.0"}},
        {"alpha with a limit", {{"GT", "9.9000E+01", "%A"}}, {"0 1 1.000000e-02", "1 3 9.900000e-01"}, {"3 -2 -2 0.0"}},
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = header("85Kr", 85, 36, 2, 2) + level(1, 0.0, 4.5, 1, "3.389E+08", 0) +
                                 level(2, 0.304871, 0.5, -1, "1.613E+04", 1, "u", "", "1/2-", c.decays) +
                                 gamma(1, 0.3049, 0.9, 1.0, 0.05);
        const ripl_import_result r = import(file, "85Kr");
        const std::vector<std::string> lines = records(r);
        // lines[1] holds the channel count, and that many channel lines follow it. Level 2 is the
        // last level, so its records are the last lines of the scheme.
        const std::size_t channels = std::stoul(lines[1]);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 2 + static_cast<long>(channels)),
                  c.channels);
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(c.records.size()), lines.end()), c.records);
    }
    // The "?" entry carries a mode the importer does not know, and the fission entry uses a
    // shorter percent text. Both are expected to produce warnings, not errors.
    const std::string odd = header("85Kr", 85, 36, 1, 1) +
                            level(1, 0.0, 4.5, 1, "3.389E+08", 0, "u", "", "9/2+",
                                  {{"=", "1.0000E+02", "%B-"}, {"?", "1.0000E+00", "%XY"}, {"=", "1.0E-5", "%SF"}});
    const ripl_import_result r = import(odd, "85Kr");
    EXPECT_TRUE(has_warning(r, "unknown decay mode \"%XY\" ignored"));
    EXPECT_TRUE(has_warning(r, "spontaneous fission"));
}

TEST(RiplImport, GammaWeightsFallBack) {
    struct weight_case {
        const char* name;
        double pg1, pe1, pg2, pe2;
        const char* w1;
        const char* w2;
    };
    // Pe 0.2 and 0.6 normalise to 0.25 and 0.75. With Pe zero, Pg 0.1 and 0.3 give the same split.
    // With both zero, the weights are equal.
    const weight_case cases[] = {
        {"Pe", 0.1, 0.2, 0.5, 0.6, "2.500000e-01", "7.500000e-01"},
        {"Pg when Pe is missing", 0.1, 0, 0.3, 0, "2.500000e-01", "7.500000e-01"},
        {"equal when both are missing", 0, 0, 0, 0, "5.000000e-01", "5.000000e-01"},
    };
    for (const weight_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = header("56Fe", 56, 26, 3, 3) + level(1, 0.0, 0.0, 1, "", 0) +
                                 level(2, 0.8468, 2.0, 1, "", 0) + level(3, 2.085, 4.0, 1, "", 2) +
                                 gamma(2, 1.24, c.pg1, c.pe1, 0) + gamma(1, 2.085, c.pg2, c.pe2, 0);
        const std::vector<std::string> lines = records(import(file, "56Fe"));
        // The last two lines are level 3's gammas, in file order: to level 2, then to level 1.
        EXPECT_EQ(lines[lines.size() - 2], std::string("0 2 ") + c.w1);
        EXPECT_EQ(lines.back(), std::string("0 1 ") + c.w2);
    }
}

TEST(RiplImport, ErrorsNameTheFileAndLine) {
    const std::string good = header("56Fe", 56, 26, 2, 2) + level(1, 0.0, 0.0, 1, "", 0) +
                             level(2, 0.8468, 2.0, 1, "", 1) + gamma(1, 0.8468, 1, 1, 0);
    std::string bad_energy = good;
    bad_energy.replace(bad_energy.find("0.846800"), 8, "0.84x800");
    struct error_case {
        const char* name;
        std::string content;
        const char* nuclide;
        const char* message;
    };
    // For "decay modes announced, not there", substr(0, 63) keeps the line up to the Jpi field.
    // The appended "  2" then fills the decay count at columns 64-66 with no entries behind it.
    const error_case cases[] = {
        {"nuclide missing", good, "57Fe", "z026.dat: nuclide 57Fe is not in this file (it holds: 56Fe)"},
        {"bad energy", bad_energy, "56Fe", "z026.dat, line 3: level record: energy (columns 5-14)"},
        {"file ends inside the block", header("56Fe", 56, 26, 3, 3) + level(1, 0.0, 0.0, 1, "", 0), "56Fe",
         "the file ends inside 56Fe (line 1 announces 3 levels, 1 read)"},
        {"gamma record cut",
         header("56Fe", 56, 26, 2, 2) + level(1, 0.0, 0.0, 1, "", 0) + level(2, 0.8468, 2.0, 1, "", 1) +
             "                                          1\n",
         "56Fe", "z026.dat, line 4: gamma record"},
        {"not a RIPL file", "Z N 1\n0\n", "56Fe", "z026.dat, line 1: expected an identification record"},
        {"half-life not a number", header("56Fe", 56, 26, 1, 1) + level(1, 0.0, 0.0, 1, "stable", 0), "56Fe",
         "line 2: level record: half-life"},
        {"decay modes announced, not there",
         header("56Fe", 56, 26, 1, 1) + level(1, 0.0, 0.0, 1, "", 0).substr(0, 63) + "  2\n", "56Fe",
         "announces 2 decay modes but holds 0"},
        {"every level +X", header("56Fe", 56, 26, 1, 1) + level(1, 0.0, 0.0, 1, "", 0, "u", "X"), "56Fe",
         "56Fe gives no level to run"},
    };
    for (const error_case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            import(c.content, c.nuclide);
            // Reached only if import returns. Any exception other than run_failed escapes the loop
            // and fails the test.
            ADD_FAILURE() << "no error";
        } catch (const run_failed& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// The importer accepts an identification record only for the nucleus its name, A and Z agree on,
// with the element symbols of the run's own table (element_symbols.txt, by Z; the neutron is Z = 0).
TEST(RiplImport, IdentificationNamesTheNucleusOfItsZ) {
    // Each line's symbol runs up to the first space or carriage return, so a file with CRLF line
    // ends gives the same symbols.
    std::ifstream table(std::string(ISORATES_SOURCE_DIR) + "/element_symbols.txt");
    // "n" at index 0 makes each index equal to Z. With the table's lines, that makes 119 entries,
    // Z 0 to 118.
    std::vector<std::string> symbols = {"n"};
    for (std::string line; std::getline(table, line);) symbols.push_back(line.substr(0, line.find_first_of(" \r")));
    ASSERT_EQ(symbols.size(), 119u);
    std::string library;
    for (std::size_t z = 0; z < symbols.size(); ++z) {
        // A = 2Z + 1 is never below Z, so every block passes the A-against-Z check. For example, Z
        // = 26 gives 53.
        const int a = static_cast<int>(2 * z + 1);
        // Written as RIPL writes it, and in capitals: either names the same nucleus.
        std::string name = std::to_string(a) + (z % 2 == 0 ? symbols[z] : upper(symbols[z]));
        library += header(name.c_str(), a, static_cast<int>(z), 1, 1) + level(1, 0.0, 0.0, 1, "", 0);
    }
    const std::vector<ripl_nuclide> listed = list_ripl_nuclides("z.dat", library);
    ASSERT_EQ(listed.size(), symbols.size());
    for (std::size_t z = 0; z < symbols.size(); ++z) {
        EXPECT_EQ(listed[z].refusal, "") << z;
        // Both spellings are listed in the table's own spelling.
        EXPECT_EQ(listed[z].nuclide, std::to_string(2 * z + 1) + symbols[z]);
    }

    struct refused_case {
        std::string record;
        const char* message;
    };
    // Each refused record is the third line, after the 56Fe header and its level. The cases cover
    // a Z that names another element, a Z beyond 118, a name that is not a mass number and a
    // symbol, and A below Z.
    const refused_case cases[] = {
        {header("27Al", 27, 14, 1, 1),
         "z.dat, line 3: identification record: the record names 27Al but gives Z = 14, which is Si"},
        {header("27Al", 27, 119, 1, 1),
         "line 3: identification record: Z = 119 is beyond the elements of RIPL-3 (0 to 118)"},
        {" 26Al/x   26   13    1    0    1    1\n",
         "line 3: identification record: the name \"26Al/x\" is not a mass number"},
        {header("12Al", 12, 13, 1, 1), "line 3: identification record: A = 12 is below Z = 13"},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.record);
        // Listed (its levels still read) with its refusal, beside a good block; imported: an error.
        const std::string content = header("56Fe", 56, 26, 1, 1) + level(1, 0.0, 0.0, 1, "", 0) + c.record +
                                    level(1, 0.0, 0.0, 1, "", 0) + header("57Fe", 57, 26, 1, 1) +
                                    level(1, 0.0, 0.0, 1, "", 0);
        // The refused block is still listed, with its refusal, and the 57Fe block after it is
        // still found.
        const std::vector<ripl_nuclide> found = list_ripl_nuclides("z.dat", content);
        ASSERT_EQ(found.size(), 3u);
        EXPECT_EQ(found[0].refusal, "");
        EXPECT_NE(found[1].refusal.find(c.message), std::string::npos) << found[1].refusal;
        EXPECT_EQ(found[2].nuclide, "57Fe");
        ripl_import_options options;
        options.nuclide = "57Fe";
        try {
            // Importing 57Fe still fails with the refusal of the other block, so one refused
            // identification record stops any import from the file.
            import_ripl("z.dat", content, options);
            ADD_FAILURE() << "imported";
        } catch (const run_failed& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(RiplImport, SpinParityText) {
    EXPECT_EQ(spin_parity_text(5, 1), "5+");
    // A half-integer spin is written as a fraction: 5.5 gives "11/2".
    EXPECT_EQ(spin_parity_text(5.5, -1), "11/2-");
    EXPECT_EQ(spin_parity_text(0, 1), "0+");
    int a = 0;
    std::string symbol;
    EXPECT_TRUE(parse_nuclide_name("180Ta", a, symbol));
    EXPECT_EQ(a, 180);
    EXPECT_EQ(symbol, "Ta");
    // These names are rejected: symbol before the digits, no symbol, a suffix, an empty name, and
    // a four-digit mass.
    for (const char* bad : {"Al26", "26", "26Al-m", "", "1234Al"})
        EXPECT_FALSE(parse_nuclide_name(bad, a, symbol)) << bad;
}

}  // namespace
}  // namespace isorates
