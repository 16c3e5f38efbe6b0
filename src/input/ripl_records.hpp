#pragma once
// The records of a RIPL-3 element file (zZZZ.dat, the 2009 and the 2015 layout), read from their
// fixed Fortran columns: the identification record that opens each isotope block, the level
// records with their decay-mode entries, and the gamma records under each level. Every refusal
// names the file and the line. What the scheme makes of the records lives elsewhere:
// ripl_channels.hpp (decay modes and gammas into transition records), ripl_levels.hpp (the levels
// kept), ripl_import.cpp (the scheme written).
#include <string>
#include <string_view>
#include <vector>

#include "input/ripl_import.hpp"
#include "textio/run_outcome.hpp"

namespace isorates::ripl {

std::string_view trim(std::string_view s);

// A whole number or a real as Fortran writes it (2.98E+04, 100.0000, 1.0000E+02, -1.0, 1.0D+02),
// blanks around it allowed; false for anything else.
bool read_int(std::string_view text, int& value);
bool read_real(std::string_view text, double& value);

// Lower case, for comparing nuclide names.
std::string lower(std::string_view s);

// The lines of a file, numbered from 1, with a trailing carriage return removed.
class line_cursor {
public:
    explicit line_cursor(std::string_view content) : content_(content) {}
    bool next(std::string_view& line) {
        if (pos_ >= content_.size()) return false;
        std::size_t end = content_.find('\n', pos_);
        if (end == std::string_view::npos) end = content_.size();
        line = content_.substr(pos_, end - pos_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos_ = end + 1;
        ++number_;
        return true;
    }
    // The next line that is not blank.
    bool next_filled(std::string_view& line) {
        while (next(line))
            if (!trim(line).empty()) return true;
        return false;
    }
    long number() const { return number_; }

private:
    std::string_view content_;
    std::size_t pos_ = 0;
    long number_ = 0;
};

// An identification record: the isotope, its counts of levels and gammas, and RIPL's completeness
// limit Nmax (a level number), with the line it stands on.
struct block_header {
    std::string nuclide, symbol;
    int a = 0, z = 0, levels = 0, gammas = 0, nmax = 0;
    long line = 0;
    // Why the record names no nucleus the tool can run (empty when it does): its records are still
    // read past, but it gives no nuclide, and its name is never used as a file name.
    std::string refusal;
};

// The records as read: a gamma, a decay-mode entry (modifier, percentage, mode text) and a level;
// `unc` is the "+X" of an energy relative to an unknown band head.
struct gamma_record {
    int final_level = 0;
    double energy_mev = 0, pg = 0, pe = 0, icc = 0;
};

struct decay_entry {
    std::string modifier;
    double percent = 0;
    std::string mode;
};

struct level_record {
    int number = 0;
    double energy_mev = 0, spin = 0;
    int parity = 0;
    bool half_life_given = false;
    double half_life = 0;
    int gamma_count = 0;
    std::string flag, unc, jpi;
    std::vector<decay_entry> decays;
    std::vector<gamma_record> gammas;
};

// The records of one element file in order, and the messages that name its lines.
class element_file {
public:
    // The name is kept printable: it goes into every message.
    element_file(std::string_view name, std::string_view content);

    std::string at_line(long line, const std::string& what) const;
    [[noreturn]] void malformed(const std::string& what) const { throw run_failed(at_line(lines_.number(), what)); }

    // The next identification record; false at the end of the file.
    bool next_header(block_header& header);

    // The next level record of a block (its index-th) and the next gamma record of a level; a file
    // that ends before them is refused, naming the isotope.
    std::string_view level_line(const block_header& header, int index);
    std::string_view gamma_line(const block_header& header, int level);

    long line_number() const { return lines_.number(); }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    line_cursor lines_;
};

// Level record, columns as in RIPL's (i3,1x,f10.6,1x,f5.1,i3,1x,e10.3,i3,1x,a1,1x,a4,1x,a18,i3,
// n(1x,a2,1x,e10.4,1x,a7)); the 2009 and 2015 layouts share the columns. Without details only the
// number, the half-life and the gamma count are read.
level_record parse_level(element_file& file, std::string_view line, bool with_details);

// Gamma record (39x,i4,1x,f10.3,3(1x,e10.3)): final level, Eg, Pg, Pe, ICC, read as free format.
gamma_record parse_gamma(element_file& file, std::string_view line);

// The levels, with their gammas, of the first block of the wanted isotope. The blocks before it
// are read past, their records still checked, and their isotopes named when the wanted one is
// not in the file. `header` is left on the wanted block.
std::vector<level_record> read_nuclide_block(element_file& file, const ripl_import_options& options,
                                             block_header& header);

}  // namespace isorates::ripl
