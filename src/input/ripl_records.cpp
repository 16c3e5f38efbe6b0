/*
 * Reads RIPL-3 element files. element_file walks the text line by line: next_header parses and
 * checks an identification record, level_line and gamma_line fetch the following records, and
 * parse_level and parse_gamma decode them by column or by word. Every level line and gamma line of
 * a block must be consumed in order, because the next identification record is expected right
 * after the block's last gamma line. read_nuclide_block reads blocks until it reaches the wanted
 * isotope. first_block_of_each_nuclide drives list_ripl_nuclides and read_ripl_isotopes over the
 * whole file, keeping the first block of each nuclide.
 */
#include "input/ripl_records.hpp"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <set>

#include "input/ripl_channels.hpp"
#include "textio/input_file.hpp"
#include "textio/run_outcome.hpp"

namespace isorates::ripl {

namespace {

// The element symbols RIPL-3 writes in its identification records, by proton number: the free
// neutron (z000.dat) and the elements of z001.dat ... z118.dat. They are the run's
// element_symbols.txt as shipped, with the neutron in front (a test keeps the two in step).
constexpr const char* ripl_symbols[] = {
    "n",  "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",  "S",
    "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge", "As",
    "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn",
    "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho",
    "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",  "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po",
    "At", "Rn", "Fr", "Ra", "Ac", "Th", "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md",
    "No", "Lr", "Rf", "Db", "Sg", "Bh", "Hs", "Mt", "Ds", "Rg", "Cn", "Nh", "Fl", "Mc", "Lv", "Ts", "Og",
};
// One less than the number of entries, because index 0 is the neutron: 119 entries give Z from 0
// to 118.
constexpr int ripl_max_z = static_cast<int>(sizeof ripl_symbols / sizeof ripl_symbols[0]) - 1;

// ASCII comparison that ignores letter case. Lengths must match, so "A" never equals "Al".
bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Columns [first, first + width) of a line (0-based); what the line does not reach is blank.
std::string_view field(std::string_view line, std::size_t first, std::size_t width) {
    // A start beyond the line gives an empty view. substr clamps the width at the line's end, so a
    // short line gives a short field, which trims to empty.
    if (first >= line.size()) return {};
    return line.substr(first, width);
}

// The nucleus an identification record names, checked: its name must be a mass number and the
// element symbol of its own Z (as --nuclide takes it), its A the record's A, and Z and N = A - Z
// those of a nucleus. Returns why not, or nothing; `canonical` gets the name as written back
// ("26Al" for a record naming "26AL").
std::string nucleus_refusal(std::string_view name, int a, int z, std::string& canonical) {
    // The checks run in order: form of the name, then A, then the Z range, then the symbol, then A
    // against Z. The Z range is checked before ripl_symbols[z] is indexed. A negative Z never
    // reaches here, because next_header rejects negative counts.
    int a_in_name = 0;
    std::string symbol;
    if (!parse_nuclide_name(name, a_in_name, symbol))
        return fmt::format("the name {} is not a mass number followed by an element symbol, like 26Al",
                           shown_text(name));
    if (a_in_name != a) return fmt::format("the record names {} but gives A = {}", name, a);
    if (z > ripl_max_z) return fmt::format("Z = {} is beyond the elements of RIPL-3 (0 to {})", z, ripl_max_z);
    if (!same_letters(symbol, ripl_symbols[z]))
        return fmt::format("the record names {} but gives Z = {}, which is {}", name, z, ripl_symbols[z]);
    if (a < z) return fmt::format("A = {} is below Z = {} (a negative neutron number)", a, z);
    // Set only on success. For example, a = 26 and z = 13 with the name "26AL" give "26Al".
    canonical = fmt::format("{}{}", a, ripl_symbols[z]);
    return std::string();
}

// An identification record begins with the mass number and symbol written together (" 26Al").
bool is_identification(std::string_view line) {
    // " 26Al" passes; "  214" (no letter after the digits) and "Al26" (no leading digit) fail, so
    // a level record starting with its number and a blank is not taken for an identification
    // record.
    line = trim(line);
    std::size_t i = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
    if (i == 0 || i >= line.size() || !std::isalpha(static_cast<unsigned char>(line[i]))) return false;
    return true;
}

}  // namespace

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// A leading '+' is removed because from_chars does not accept it. The whole text must be consumed,
// so "12x" fails.
bool read_int(std::string_view text, int& value) {
    text = trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// A real as Fortran writes it: 2.98E+04, 100.0000, 1.0000E+02, -1.0, 1.0D+02.
bool read_real(std::string_view text, double& value) {
    text = trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    std::string copy(text);
    for (char& c : copy)
        if (c == 'D' || c == 'd') c = 'E';
    auto [end, error] = std::from_chars(copy.data(), copy.data() + copy.size(), value);
    return error == std::errc() && end == copy.data() + copy.size() && std::isfinite(value);
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The name kept is shown_text's rendering with its first and last character removed.
element_file::element_file(std::string_view name, std::string_view content) : lines_(content) {
    const std::string quoted = shown_text(name, name.size());
    name_ = quoted.substr(1, quoted.size() - 2);
}

std::string element_file::at_line(long line, const std::string& what) const {
    return fmt::format("{}, line {}: {}; is this a RIPL-3 level file (zZZZ.dat)?", name_, line, what);
}

// The next identification record; false at the end of the file.
bool element_file::next_header(block_header& header) {
    std::string_view line;
    if (!lines_.next_filled(line)) return false;
    if (!is_identification(line))
        malformed(fmt::format("expected an identification record (like \" 26Al   26   13  214 ...\"), found {}",
                              shown_text(trim(line))));
    // The trimmed record is split into words at whitespace.
    std::vector<std::string_view> words;
    std::string_view rest = trim(line);
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end]))) ++end;
        words.push_back(rest.substr(0, end));
        rest = trim(rest.substr(end));
    }
    // Words 1 to 6 must be non-negative integers. The message counts value positions from 1, so
    // word k+1 is value k+2. The sixth value is read and checked but not stored in the header.
    int values[6] = {};
    if (words.size() < 7) malformed("identification record with fewer than 7 values");
    for (int k = 0; k < 6; ++k)
        if (!read_int(words[static_cast<std::size_t>(k + 1)], values[k]) || values[k] < 0)
            malformed(fmt::format("identification record: value {} ({}) is not a count", k + 2,
                                  shown_text(words[static_cast<std::size_t>(k + 1)])));
    // This digit loop has no bounds test. It stops because is_identification already found a
    // letter after the leading digits of the same trimmed line.
    std::string_view name = words[0];
    std::size_t digits = 0;
    while (std::isdigit(static_cast<unsigned char>(name[digits]))) ++digits;
    header.symbol = std::string(name.substr(digits));
    header.a = values[0];
    header.z = values[1];
    header.levels = values[2];
    header.gammas = values[3];
    header.nmax = values[4];
    // The line number of this identification record, named in later messages about the block.
    header.line = lines_.number();
    // On refusal, `nuclide` holds the name as shown, and the refusal text gets the file name and
    // line. read_nuclide_block throws on any refusal, while the two listers carry it along.
    header.refusal = nucleus_refusal(name, header.a, header.z, header.nuclide);
    if (!header.refusal.empty()) {
        const std::string shown = shown_text(name, name.size());  // for messages and the atlas's row only
        header.nuclide = shown.substr(1, shown.size() - 2);
        header.refusal = at_line(header.line, fmt::format("identification record: {}", header.refusal));
    }
    return true;
}

// The next level record of a block; `what` names it for messages.
std::string_view element_file::level_line(const block_header& header, int index) {
    std::string_view line;
    // `index - 1` is the number of level records already read: the 3rd missing level reports 2
    // read.
    if (!lines_.next_filled(line))
        throw run_failed(fmt::format("{}: the file ends inside {} (line {} announces {} levels, {} read)", name_,
                                     header.nuclide, header.line, header.levels, index - 1));
    return line;
}

std::string_view element_file::gamma_line(const block_header& header, int level) {
    std::string_view line;
    if (!lines_.next(line))
        throw run_failed(
            fmt::format("{}: the file ends inside the gammas of {} level {}", name_, header.nuclide, level));
    return line;
}

// Level record, columns as in RIPL's (i3,1x,f10.6,1x,f5.1,i3,1x,e10.3,i3,1x,a1,1x,a4,1x,a18,i3,
// n(1x,a2,1x,e10.4,1x,a7)); the 2009 and 2015 layouts share the columns.
level_record parse_level(element_file& file, std::string_view line, bool with_details) {
    // With with_details false, only the level number, gamma count and half-life are read. That is
    // all the skipping of other blocks and the half-life survey need.
    level_record level;
    auto need_int = [&](std::size_t first, std::size_t width, int& value, const char* what) {
        if (!read_int(field(line, first, width), value))
            file.malformed(fmt::format("level record: {} (columns {}-{}) {} is not an integer", what, first + 1,
                                       first + width, shown_text(field(line, first, width))));
    };
    auto need_real = [&](std::size_t first, std::size_t width, double& value, const char* what) {
        if (!read_real(field(line, first, width), value))
            file.malformed(fmt::format("level record: {} (columns {}-{}) {} is not a number", what, first + 1,
                                       first + width, shown_text(field(line, first, width))));
    };
    need_int(0, 3, level.number, "level number");
    need_int(34, 3, level.gamma_count, "number of gammas");
    if (level.gamma_count < 0) file.malformed("level record: negative number of gammas");
    std::string_view half_life = trim(field(line, 24, 10));
    if (!half_life.empty()) {
        need_real(24, 10, level.half_life, "half-life");
        // A half-life of -1 (stable) or 0 leaves half_life_given false, just as a blank field
        // does.
        level.half_life_given = level.half_life > 0;
    }
    if (!with_details) return level;
    need_real(4, 10, level.energy_mev, "energy");
    need_real(15, 5, level.spin, "spin");
    need_int(20, 3, level.parity, "parity");
    level.flag = std::string(trim(field(line, 38, 1)));
    level.unc = std::string(trim(field(line, 40, 4)));
    level.jpi = std::string(trim(field(line, 45, 18)));
    int decays = 0;
    // A blank count of decay modes means no modes.
    if (!trim(field(line, 63, 3)).empty()) need_int(63, 3, decays, "number of decay modes");
    if (decays < 0) file.malformed("level record: negative number of decay modes");
    for (int k = 0; k < decays; ++k) {
        // Each mode takes 22 columns from column 66 on: the second mode starts at 88. Within a
        // block, the modifier is at 1-2, the percentage at 4-13 and the mode text at 15-21.
        const std::size_t first = 66 + 22 * static_cast<std::size_t>(k);
        std::string_view block = field(line, first, 22);
        if (trim(block).empty())
            file.malformed(fmt::format("level record announces {} decay modes but holds {}", decays, k));
        decay_entry entry;
        entry.modifier = std::string(trim(field(block, 1, 2)));
        std::string_view percent = trim(field(block, 4, 10));
        // A blank percentage keeps the entry's default value; only a non-blank text that does not
        // parse is rejected.
        if (!percent.empty() && !read_real(percent, entry.percent))
            file.malformed(fmt::format("level record: percentage of decay mode {} (columns {}-{}) {} is not a number",
                                       k + 1, first + 5, first + 14, shown_text(percent)));
        entry.mode = std::string(trim(field(block, 15, 7)));
        level.decays.push_back(std::move(entry));
    }
    return level;
}

// Gamma record (39x,i4,1x,f10.3,3(1x,e10.3)): final level, Eg, Pg, Pe, ICC, read as free format.
gamma_record parse_gamma(element_file& file, std::string_view line) {
    // At most five words are taken, so any text after the ICC is ignored; fewer than five, or any
    // that fails to parse, is malformed.
    std::vector<std::string_view> words;
    std::string_view rest = trim(line);
    while (!rest.empty() && words.size() < 5) {
        std::size_t end = 0;
        while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end]))) ++end;
        words.push_back(rest.substr(0, end));
        rest = trim(rest.substr(end));
    }
    gamma_record gamma;
    if (words.size() < 5 || !read_int(words[0], gamma.final_level) || !read_real(words[1], gamma.energy_mev) ||
        !read_real(words[2], gamma.pg) || !read_real(words[3], gamma.pe) || !read_real(words[4], gamma.icc))
        file.malformed(fmt::format("gamma record: expected final level, Eg, Pg, Pe and ICC, found {}",
                                   shown_text(trim(line), 60)));
    return gamma;
}

// The levels, with their gammas, of the first block of the wanted isotope. The blocks before it
// are read past, their records still checked, and their isotopes named when the wanted one is
// not in the file. `header` is left on the wanted block.
std::vector<level_record> read_nuclide_block(element_file& file, const ripl_import_options& options,
                                             block_header& header) {
    // The match ignores letter case and compares against the canonical name built by next_header.
    const std::string wanted = lower(options.nuclide);
    std::vector<level_record> levels;
    std::vector<std::string> present;
    while (file.next_header(header)) {
        // A refused identification record ends the import even when it belongs to a block before
        // the wanted one.
        if (!header.refusal.empty()) throw run_failed(header.refusal);
        const bool match = lower(header.nuclide) == wanted;
        for (int i = 1; i <= header.levels; ++i) {
            std::string_view line = file.level_line(header, i);
            // Other isotopes' level records are parsed without details, and their gamma lines are
            // fetched but not parsed. This keeps the file position on the next block's header.
            level_record level = parse_level(file, line, match);
            for (int g = 0; g < level.gamma_count; ++g) {
                std::string_view gamma_line = file.gamma_line(header, level.number);
                if (match) level.gammas.push_back(parse_gamma(file, gamma_line));
            }
            if (match) levels.push_back(std::move(level));
        }
        if (match) return levels;  // a repeated block of the same isotope is not read
        // Only adjacent repeats are merged: blocks 26Al, 27Al, 26Al list all three names.
        if (present.empty() || present.back() != header.nuclide) present.push_back(header.nuclide);
    }
    std::string names;
    for (const std::string& name : present) {
        if (!names.empty()) names += ' ';
        names += name;
    }
    throw run_failed(
        fmt::format("{}: nuclide {} is not in this file (it holds: {}); RIPL-3 has one file per element, "
                    "z013.dat for Al",
                    file.name(), options.nuclide, names.empty() ? "nothing" : names));
}

namespace {

// Every block of an element file in order, each read by read_block(file, header), which reads all
// of the block's level and gamma lines; of a nuclide given in more than one block, the first is
// kept, as the importer takes the first.
template <typename Item, typename ReadBlock>
std::vector<Item> first_block_of_each_nuclide(std::string_view file_name, std::string_view content,
                                              ReadBlock read_block) {
    // Every block is read in full, repeats included, so that the position reaches the next header.
    // Only the first item per lower-cased nuclide name is kept. Refused headers are not thrown
    // here.
    element_file file(file_name, content);
    std::vector<Item> out;
    std::set<std::string> seen;
    block_header header;
    while (file.next_header(header)) {
        Item item = read_block(file, header);
        if (seen.insert(lower(header.nuclide)).second) out.push_back(std::move(item));
    }
    return out;
}

}  // namespace

}  // namespace isorates::ripl

namespace isorates {

// The bound is 32 << 20 bytes, that is 32 MiB.
std::string read_ripl_file(const std::string& path) {
    return read_bounded(
        path, {std::uint64_t{32} << 20, "RIPL-3 file",
               "far more than any RIPL-3 level file (the largest holds 1.8 MB): is it the right file?", true});
}

// One to three digits, then one to three letters, and nothing else: "26Al" gives a = 26 and "Al",
// while "1234U", "26" and "Al" give false. The symbol is not checked against any element table
// here.
bool parse_nuclide_name(std::string_view text, int& a, std::string& symbol) {
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    if (digits == 0 || digits == text.size() || digits > 3) return false;
    for (std::size_t i = digits; i < text.size(); ++i)
        if (!std::isalpha(static_cast<unsigned char>(text[i]))) return false;
    if (text.size() - digits > 3) return false;
    if (!ripl::read_int(text.substr(0, digits), a)) return false;
    symbol = std::string(text.substr(digits));
    return true;
}

std::vector<ripl_nuclide> list_ripl_nuclides(std::string_view file_name, std::string_view content) {
    using namespace ripl;
    return first_block_of_each_nuclide<ripl_nuclide>(
        file_name, content, [](element_file& file, const block_header& header) {
            // Starts at -1, and only levels 2 to Nmax with a given half-life can raise it. A
            // header Nmax of 0 therefore leaves it at -1. Gamma lines are fetched only to move
            // past them.
            ripl_nuclide nuclide{header.nuclide, header.z, header.a, header.nmax, -1, header.refusal};
            for (int i = 1; i <= header.levels; ++i) {
                std::string_view line = file.level_line(header, i);
                level_record level = parse_level(file, line, false);
                if (level.number > 1 && level.number <= header.nmax && level.half_life_given &&
                    level.half_life > nuclide.longest_excited_half_life)
                    nuclide.longest_excited_half_life = level.half_life;
                for (int g = 0; g < level.gamma_count; ++g) file.gamma_line(header, level.number);
            }
            return nuclide;
        });
}

std::vector<ripl_isotope> read_ripl_isotopes(std::string_view file_name, std::string_view content) {
    using namespace ripl;
    return first_block_of_each_nuclide<ripl_isotope>(
        file_name, content, [](element_file& file, const block_header& header) {
            // Every level is read with details and its gammas are parsed. A half-life that is not
            // given is stored as -1, the +X mark becomes uncertain_energy, and each mode becomes
            // its channel key, which is empty for an unknown mode.
            ripl_isotope isotope{header.nuclide, header.z, header.a, {}};
            for (int i = 1; i <= header.levels; ++i) {
                std::string_view line = file.level_line(header, i);
                const level_record level = parse_level(file, line, true);
                ripl_level_data data;
                data.number = level.number;
                data.energy_mev = level.energy_mev;
                data.spin = level.spin;
                data.parity = level.parity;
                data.half_life = level.half_life_given ? level.half_life : -1.0;
                data.flag = level.flag;
                data.uncertain_energy = !level.unc.empty();
                for (const decay_entry& entry : level.decays) data.modes.push_back(key_of_mode(entry.mode));
                for (int g = 0; g < level.gamma_count; ++g) {
                    const gamma_record gamma = parse_gamma(file, file.gamma_line(header, level.number));
                    data.gammas.push_back({gamma.final_level, gamma.energy_mev, gamma.pg, gamma.pe, gamma.icc});
                }
                isotope.levels.push_back(std::move(data));
            }
            return isotope;
        });
}

}  // namespace isorates
