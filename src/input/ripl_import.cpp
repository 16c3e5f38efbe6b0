#include "input/ripl_import.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <tuple>
#include <utility>

#include "textio/run_outcome.hpp"
#include "textio/input_file.hpp"
#include "textio/printf_text.hpp"
#include "textio/round_trip.hpp"

namespace isorates {

namespace {

// The fixed decay channel IDs of imported schemes: the same ID means the same channel in every
// scheme, so tables of different nuclei line up. (ID, change of Z, change of N, description)
struct channel_kind {
    const char* key;
    int id, dz, dn;
    const char* description;
};
constexpr channel_kind channel_kinds[] = {
    {"B-", 1, +1, -1, "beta- decay"},
    {"EC", 2, -1, +1, "EC + beta+ decay"},
    {"A", 3, -2, -2, "alpha decay"},
    {"N", 4, 0, -1, "neutron emission"},
    {"P", 5, -1, 0, "proton emission"},
    {"B-N", 6, +1, -2, "beta- delayed neutron"},
    {"ECP", 7, -2, +1, "EC/beta+ delayed proton"},
    {"B-2N", 8, +1, -3, "beta- delayed 2n"},
    {"EC2P", 9, -3, +1, "EC/beta+ delayed 2p"},
    {"ECA", 10, -3, -1, "EC/beta+ delayed alpha"},
    {"3HE", 11, -2, -1, "3He emission"},
};

// ENSDF quotes a beta-delayed particle branch as a share of its parent beta branch: the parent
// keeps only the rest. In this order.
constexpr std::pair<const char*, const char*> delayed_parent[] = {
    {"B-N", "B-"}, {"B-2N", "B-"}, {"ECP", "EC"}, {"EC2P", "EC"}, {"ECA", "EC"}};

// RIPL decay-mode text (upper case, without '%' and blanks) -> channel key; "EM" is the
// electromagnetic share (IT, G), "SF" fission (no channel).
constexpr std::pair<const char*, const char*> mode_keys[] = {
    {"B-", "B-"},    {"B", "B-"},    {"EC", "EC"},   {"B+", "EC"},     {"EC+B+", "EC"},  {"ECB+", "EC"},
    {"A", "A"},      {"N", "N"},     {"P", "P"},     {"B-N", "B-N"},   {"BN", "B-N"},    {"B-2N", "B-2N"},
    {"B2N", "B-2N"}, {"B+P", "ECP"}, {"ECP", "ECP"}, {"B+2P", "EC2P"}, {"EC2P", "EC2P"}, {"ECA", "ECA"},
    {"B+A", "ECA"},  {"3HE", "3HE"}, {"IT", "EM"},   {"G", "EM"},      {"SF", "SF"},
};

const channel_kind* channel_of(std::string_view key) {
    for (const channel_kind& kind : channel_kinds)
        if (key == kind.key) return &kind;
    return nullptr;
}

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
constexpr int ripl_max_z = static_cast<int>(sizeof ripl_symbols / sizeof ripl_symbols[0]) - 1;

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Columns [first, first + width) of a line (0-based); what the line does not reach is blank.
std::string_view field(std::string_view line, std::size_t first, std::size_t width) {
    if (first >= line.size()) return {};
    return line.substr(first, width);
}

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

struct block_header {
    std::string nuclide, symbol;
    int a = 0, z = 0, levels = 0, gammas = 0, nmax = 0;
    long line = 0;
    // Why the record names no nucleus the tool can run (empty when it does): its records are still
    // read past, but it gives no nuclide, and its name is never used as a file name.
    std::string refusal;
};

// The nucleus an identification record names, checked: its name must be a mass number and the
// element symbol of its own Z (as --nuclide takes it), its A the record's A, and Z and N = A - Z
// those of a nucleus. Returns why not, or nothing; `canonical` gets the name as written back
// ("26Al" for a record naming "26AL").
std::string nucleus_refusal(std::string_view name, int a, int z, std::string& canonical) {
    int a_in_name = 0;
    std::string symbol;
    if (!parse_nuclide_name(name, a_in_name, symbol))
        return "the name " + shown_text(name) + " is not a mass number followed by an element symbol, like 26Al";
    if (a_in_name != a) return "the record names " + std::string(name) + " but gives A = " + std::to_string(a);
    if (z > ripl_max_z)
        return "Z = " + std::to_string(z) + " is beyond the elements of RIPL-3 (0 to " + std::to_string(ripl_max_z) +
               ")";
    if (!same_letters(symbol, ripl_symbols[z]))
        return "the record names " + std::string(name) + " but gives Z = " + std::to_string(z) + ", which is " +
               ripl_symbols[z];
    if (a < z)
        return "A = " + std::to_string(a) + " is below Z = " + std::to_string(z) + " (a negative neutron number)";
    canonical = std::to_string(a) + ripl_symbols[z];
    return std::string();
}

// An identification record begins with the mass number and symbol written together (" 26Al").
bool is_identification(std::string_view line) {
    line = trim(line);
    std::size_t i = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
    if (i == 0 || i >= line.size() || !std::isalpha(static_cast<unsigned char>(line[i]))) return false;
    return true;
}

class element_file {
public:
    // The name is kept printable: it goes into every message.
    element_file(std::string_view name, std::string_view content) : lines_(content) {
        const std::string quoted = shown_text(name, name.size());
        name_ = quoted.substr(1, quoted.size() - 2);
    }

    std::string at_line(long line, const std::string& what) const {
        return printf_text("%s, line %ld: %s; is this a RIPL-3 level file (zZZZ.dat)?", name_.c_str(), line,
                           what.c_str());
    }
    [[noreturn]] void malformed(const std::string& what) const { throw run_failed(at_line(lines_.number(), what)); }

    // The next identification record; false at the end of the file.
    bool next_header(block_header& header) {
        std::string_view line;
        if (!lines_.next_filled(line)) return false;
        if (!is_identification(line))
            malformed("expected an identification record (like \" 26Al   26   13  214 ...\"), found " +
                      shown_text(trim(line)));
        std::vector<std::string_view> words;
        std::string_view rest = trim(line);
        while (!rest.empty()) {
            std::size_t end = 0;
            while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end]))) ++end;
            words.push_back(rest.substr(0, end));
            rest = trim(rest.substr(end));
        }
        int values[6] = {};
        if (words.size() < 7) malformed("identification record with fewer than 7 values");
        for (int k = 0; k < 6; ++k)
            if (!read_int(words[static_cast<std::size_t>(k + 1)], values[k]) || values[k] < 0)
                malformed("identification record: value " + std::to_string(k + 2) + " (" +
                          shown_text(words[static_cast<std::size_t>(k + 1)]) + ") is not a count");
        std::string_view name = words[0];
        std::size_t digits = 0;
        while (std::isdigit(static_cast<unsigned char>(name[digits]))) ++digits;
        header.symbol = std::string(name.substr(digits));
        header.a = values[0];
        header.z = values[1];
        header.levels = values[2];
        header.gammas = values[3];
        header.nmax = values[4];
        header.line = lines_.number();
        header.refusal = nucleus_refusal(name, header.a, header.z, header.nuclide);
        if (!header.refusal.empty()) {
            const std::string shown = shown_text(name, name.size());  // for messages and the atlas's row only
            header.nuclide = shown.substr(1, shown.size() - 2);
            header.refusal = at_line(header.line, "identification record: " + header.refusal);
        }
        return true;
    }

    // The next level record of a block; `what` names it for messages.
    std::string_view level_line(const block_header& header, int index) {
        std::string_view line;
        if (!lines_.next_filled(line))
            throw run_failed(printf_text("%s: the file ends inside %s (line %ld announces %d levels, %d read)",
                                         name_.c_str(), header.nuclide.c_str(), header.line, header.levels, index - 1));
        return line;
    }

    std::string_view gamma_line(const block_header& header, int level) {
        std::string_view line;
        if (!lines_.next(line))
            throw run_failed(printf_text("%s: the file ends inside the gammas of %s level %d", name_.c_str(),
                                         header.nuclide.c_str(), level));
        return line;
    }

    long line_number() const { return lines_.number(); }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    line_cursor lines_;
};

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

// Level record, columns as in RIPL's (i3,1x,f10.6,1x,f5.1,i3,1x,e10.3,i3,1x,a1,1x,a4,1x,a18,i3,
// n(1x,a2,1x,e10.4,1x,a7)); the 2009 and 2015 layouts share the columns.
level_record parse_level(element_file& file, std::string_view line, bool with_details) {
    level_record level;
    auto need_int = [&](std::size_t first, std::size_t width, int& value, const char* what) {
        if (!read_int(field(line, first, width), value))
            file.malformed(printf_text("level record: %s (columns %zu-%zu) %s is not an integer", what, first + 1,
                                       first + width, shown_text(field(line, first, width)).c_str()));
    };
    auto need_real = [&](std::size_t first, std::size_t width, double& value, const char* what) {
        if (!read_real(field(line, first, width), value))
            file.malformed(printf_text("level record: %s (columns %zu-%zu) %s is not a number", what, first + 1,
                                       first + width, shown_text(field(line, first, width)).c_str()));
    };
    need_int(0, 3, level.number, "level number");
    need_int(34, 3, level.gamma_count, "number of gammas");
    if (level.gamma_count < 0) file.malformed("level record: negative number of gammas");
    std::string_view half_life = trim(field(line, 24, 10));
    if (!half_life.empty()) {
        need_real(24, 10, level.half_life, "half-life");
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
    if (!trim(field(line, 63, 3)).empty()) need_int(63, 3, decays, "number of decay modes");
    if (decays < 0) file.malformed("level record: negative number of decay modes");
    for (int k = 0; k < decays; ++k) {
        const std::size_t first = 66 + 22 * static_cast<std::size_t>(k);
        std::string_view block = field(line, first, 22);
        if (trim(block).empty())
            file.malformed(printf_text("level record announces %d decay modes but holds %d", decays, k));
        decay_entry entry;
        entry.modifier = std::string(trim(field(block, 1, 2)));
        std::string_view percent = trim(field(block, 4, 10));
        if (!percent.empty() && !read_real(percent, entry.percent))
            file.malformed(printf_text("level record: percentage of decay mode %d (columns %zu-%zu) %s is not a number",
                                       k + 1, first + 5, first + 14, shown_text(percent).c_str()));
        entry.mode = std::string(trim(field(block, 15, 7)));
        level.decays.push_back(std::move(entry));
    }
    return level;
}

// Gamma record (39x,i4,1x,f10.3,3(1x,e10.3)): final level, Eg, Pg, Pe, ICC, read as free format.
gamma_record parse_gamma(element_file& file, std::string_view line) {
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
        file.malformed("gamma record: expected final level, Eg, Pg, Pe and ICC, found " + shown_text(trim(line), 60));
    return gamma;
}

std::string key_of_mode(const std::string& mode) {
    std::string key;
    for (char c : mode)
        if (c != '%' && c != ' ') key.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    for (const auto& [text, channel] : mode_keys)
        if (key == text) return channel;
    return {};
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A spin as the scheme gives it: whole spins without decimals, half-integer ones with one (as RIPL
// writes them); a spin RIPL wrote with more digits keeps them all.
std::string spin_text(double j) {
    if (std::fabs(j - std::round(j)) <= 1e-6 && std::fabs(j) < 1e6)
        return printf_text("%d", static_cast<int>(std::lround(j)));
    const std::string text = printf_text("%.1f", j);
    return std::strtod(text.c_str(), nullptr) == j ? text : round_trip_text(j);
}

struct transition_line {
    int type = 0, target = 0;
    double weight = 0;
    std::string comment;
};

// A level's decay modes as RIPL quotes them, in percent: the particle channels by key in order of
// first mention, and the electromagnetic share (%IT, %G) when one is given.
struct decay_modes {
    std::vector<std::pair<std::string, double>> channels;
    bool em_given = false;
    double em_percent = 0;
};

// The level's decay-mode entries sorted into channels, percentages of one channel added up.
// Identical repeated entries are read once; unknown modes and spontaneous fission are left out
// and a modifier other than "=", "AP" or "SY" is noted, each with a warning.
decay_modes read_decay_modes(const level_record& level, const std::string& nuclide,
                             std::vector<std::string>& warnings) {
    decay_modes modes;
    std::set<std::tuple<std::string, double, std::string>> seen;
    for (const decay_entry& entry : level.decays) {
        const std::string key = key_of_mode(entry.mode);
        // RIPL repeats an identical entry now and then (176Lu g.s. "%B- 100" twice).
        if (!seen.insert({entry.modifier, entry.percent, key}).second) continue;
        if (key.empty()) {
            warnings.push_back(printf_text("%s level %d: unknown decay mode %s ignored", nuclide.c_str(), level.number,
                                           shown_text(entry.mode).c_str()));
            continue;
        }
        if (key == "SF") {
            warnings.push_back(printf_text("%s level %d: spontaneous fission (%g%%) ignored", nuclide.c_str(),
                                           level.number, entry.percent));
            continue;
        }
        if (entry.modifier != "=" && !entry.modifier.empty() && entry.modifier != "AP" && entry.modifier != "SY")
            warnings.push_back(printf_text("%s level %d: decay mode %s has modifier %s, percentage %g used as it is",
                                           nuclide.c_str(), level.number, entry.mode.c_str(),
                                           shown_text(entry.modifier).c_str(), entry.percent));
        if (key == "EM") {
            modes.em_given = true;
            modes.em_percent += entry.percent;
            continue;
        }
        auto found = modes.channels.begin();
        while (found != modes.channels.end() && found->first != key) ++found;
        if (found == modes.channels.end())
            modes.channels.emplace_back(key, entry.percent);
        else
            found->second += entry.percent;
    }
    return modes;
}

// Each beta-delayed particle branch taken off its parent beta branch (not below 0), in the order
// of delayed_parent.
void take_delayed_off_parents(std::vector<std::pair<std::string, double>>& channels) {
    auto share = [&](const char* key) -> double* {
        for (auto& [k, percent] : channels)
            if (k == key) return &percent;
        return nullptr;
    };
    for (const auto& [delayed, parent] : delayed_parent) {
        double* d = share(delayed);
        double* p = share(parent);
        if (d != nullptr && p != nullptr) *p = std::max(0.0, *p - *d);
    }
}

// The electromagnetic fraction of the level's decays, the gammas' share: %IT + %G where given,
// else what the particle channels leave of 100% (not below 0), and all of it with no decay mode.
double electromagnetic_fraction(const decay_modes& modes) {
    double em_fraction = 1.0;
    if (modes.em_given) {
        em_fraction = modes.em_percent / 100.0;
    } else if (!modes.channels.empty()) {
        double sum = 0;
        for (const auto& c : modes.channels) sum += c.second;
        em_fraction = std::max(0.0, 1.0 - sum / 100.0);
    }
    return em_fraction;
}

// The level's gammas to levels the scheme keeps; a gamma to a level left out is dropped with a
// warning, and `dropped` says whether any was.
std::vector<const gamma_record*> kept_gammas(const level_record& level, const std::set<int>& kept,
                                             const std::string& nuclide, std::vector<std::string>& warnings,
                                             bool& dropped) {
    std::vector<const gamma_record*> gammas;
    dropped = false;
    for (const gamma_record& g : level.gammas) {
        if (kept.count(g.final_level) != 0) {
            gammas.push_back(&g);
        } else {
            dropped = true;
            warnings.push_back(printf_text("%s level %d: gamma to level %d dropped (that level is not in the scheme)",
                                           nuclide.c_str(), level.number, g.final_level));
        }
    }
    return gammas;
}

// The relative weights of the gammas kept and their sum: the total emission probabilities Pe
// (gamma plus conversion electrons); where these add up to nothing the gamma probabilities Pg;
// where those do too, equal weights (warned about). Returns which of the three it took, for the
// comments of the written records.
std::string gamma_weights(const std::vector<const gamma_record*>& gammas, const level_record& level,
                          const std::string& nuclide, std::vector<std::string>& warnings, std::vector<double>& w,
                          double& sum) {
    // The weights from one column of the gamma records, and their sum.
    auto take = [&](double gamma_record::*column) {
        w.clear();
        sum = 0;
        for (const gamma_record* g : gammas) {
            w.push_back(g->*column);
            sum += g->*column;
        }
    };
    std::string source = "Pe";
    take(&gamma_record::pe);
    if (sum <= 0) {
        source = "Pg";
        take(&gamma_record::pg);
    }
    if (sum <= 0) {
        source = "equal";
        w.assign(gammas.size(), 1.0);
        sum = 0;
        for (double x : w) sum += x;
        warnings.push_back(
            printf_text("%s level %d: no gamma branching given, equal weights used", nuclide.c_str(), level.number));
    }
    return source;
}

// The gamma records of the level: the electromagnetic fraction shared out by the gamma weights.
// Total emission probabilities that add up to neither 1 nor the electromagnetic fraction (within
// 0.02, with no gamma dropped) are renormalised with a warning; an electromagnetic share given
// without any gamma in the scheme is warned about.
void add_gamma_lines(const level_record& level, const std::vector<const gamma_record*>& gammas, bool dropped,
                     const decay_modes& modes, double em_fraction, const std::string& nuclide,
                     std::vector<std::string>& warnings, std::vector<transition_line>& out) {
    if (!gammas.empty() && em_fraction > 0) {
        std::vector<double> w;
        double sum = 0;
        const std::string source = gamma_weights(gammas, level, nuclide, warnings, w, sum);
        if (source == "Pe" && !dropped && std::fabs(sum - 1.0) > 0.02 && std::fabs(sum - em_fraction) > 0.02)
            warnings.push_back(
                printf_text("%s level %d: sum of Pe = %.4f (renormalised)", nuclide.c_str(), level.number, sum));
        for (std::size_t k = 0; k < gammas.size(); ++k)
            out.push_back({0, gammas[k]->final_level, em_fraction * w[k] / sum,
                           printf_text("gamma Eg=%.1fkeV ICC=%.3g (%s)", gammas[k]->energy_mev * 1000.0, gammas[k]->icc,
                                       source.c_str())});
    } else if (em_fraction > 0 && modes.em_given) {
        warnings.push_back(printf_text("%s level %d: %%IT/%%G = %g%% but no gamma in the scheme", nuclide.c_str(),
                                       level.number, modes.em_percent));
    }
}

// The gamma and decay records of one level, weights normalised to 1: the gammas first, then one
// decay record per particle channel with a share above 0.
std::vector<transition_line> level_transitions(const level_record& level, const std::set<int>& kept,
                                               const std::string& nuclide, std::vector<std::string>& warnings) {
    decay_modes modes = read_decay_modes(level, nuclide, warnings);
    take_delayed_off_parents(modes.channels);
    const double em_fraction = electromagnetic_fraction(modes);
    bool dropped = false;
    const std::vector<const gamma_record*> gammas = kept_gammas(level, kept, nuclide, warnings, dropped);

    std::vector<transition_line> out;
    add_gamma_lines(level, gammas, dropped, modes, em_fraction, nuclide, warnings, out);
    for (const auto& [key, percent] : modes.channels) {
        if (percent <= 0) continue;
        const channel_kind* kind = channel_of(key);
        out.push_back({1, kind->id, percent / 100.0, printf_text("%s %g%%", kind->description, percent)});
    }
    double total = 0;
    for (const transition_line& t : out) total += t.weight;
    if (total > 0)
        for (transition_line& t : out) t.weight = t.weight / total;
    return out;
}

}  // namespace

std::string read_ripl_file(const std::string& path) {
    return read_bounded(
        path, {std::uint64_t{32} << 20, "RIPL-3 file",
               "far more than any RIPL-3 level file (the largest holds 1.8 MB): is it the right file?", true});
}

bool parse_nuclide_name(std::string_view text, int& a, std::string& symbol) {
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    if (digits == 0 || digits == text.size() || digits > 3) return false;
    for (std::size_t i = digits; i < text.size(); ++i)
        if (!std::isalpha(static_cast<unsigned char>(text[i]))) return false;
    if (text.size() - digits > 3) return false;
    if (!read_int(text.substr(0, digits), a)) return false;
    symbol = std::string(text.substr(digits));
    return true;
}

std::string spin_parity_text(double spin, int parity) {
    const char* sign = parity > 0 ? "+" : parity < 0 ? "-" : "";
    const long twice = std::lround(2 * spin);
    if (spin < 0) return "?";
    if (twice % 2 != 0) return printf_text("%ld/2%s", twice, sign);
    return printf_text("%ld%s", twice / 2, sign);
}

namespace {

// Every block of an element file in order, each read by read_block(file, header), which reads all
// of the block's level and gamma lines; of a nuclide given in more than one block, the first is
// kept, as the importer takes the first.
template <typename Item, typename ReadBlock>
std::vector<Item> first_block_of_each_nuclide(std::string_view file_name, std::string_view content,
                                              ReadBlock read_block) {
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

std::vector<ripl_nuclide> list_ripl_nuclides(std::string_view file_name, std::string_view content) {
    return first_block_of_each_nuclide<ripl_nuclide>(
        file_name, content, [](element_file& file, const block_header& header) {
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

namespace {

// The levels, with their gammas, of the first block of the wanted isotope. The blocks before it
// are read past, their records still checked, and their isotopes named when the wanted one is
// not in the file. `header` is left on the wanted block.
std::vector<level_record> read_nuclide_block(element_file& file, const ripl_import_options& options,
                                             block_header& header) {
    const std::string wanted = lower(options.nuclide);
    std::vector<level_record> levels;
    std::vector<std::string> present;
    while (file.next_header(header)) {
        if (!header.refusal.empty()) throw run_failed(header.refusal);
        const bool match = lower(header.nuclide) == wanted;
        for (int i = 1; i <= header.levels; ++i) {
            std::string_view line = file.level_line(header, i);
            level_record level = parse_level(file, line, match);
            for (int g = 0; g < level.gamma_count; ++g) {
                std::string_view gamma_line = file.gamma_line(header, level.number);
                if (match) level.gammas.push_back(parse_gamma(file, gamma_line));
            }
            if (match) levels.push_back(std::move(level));
        }
        if (match) return levels;  // a repeated block of the same isotope is not read
        if (present.empty() || present.back() != header.nuclide) present.push_back(header.nuclide);
    }
    std::string names;
    for (const std::string& name : present) {
        if (!names.empty()) names += ' ';
        names += name;
    }
    throw run_failed(file.name() + ": nuclide " + options.nuclide + " is not in this file (it holds: " +
                     (names.empty() ? "nothing" : names) + "); RIPL-3 has one file per element, z013.dat for Al");
}

// The levels the scheme takes, in RIPL order, and why the list ends.
struct level_choice {
    std::vector<const level_record*> chosen;
    std::vector<int> skipped;  // RIPL numbers of the "+X" levels left out
    std::string stop = "end of RIPL level list";
};

// The levels taken: the list ends at the level count limit, at RIPL's completeness limit Nmax, at
// the energy cutoff, at the first level without spin or parity and, with the strict spin policy,
// at the first spin not unique in ENSDF. Levels on an unknown band head (+X) are skipped with a
// warning.
level_choice choose_levels(const std::vector<level_record>& levels, const block_header& header,
                           const ripl_import_options& options, std::vector<std::string>& warnings) {
    level_choice choice;
    const std::string& nuclide = header.nuclide;
    for (const level_record& level : levels) {
        const double ekev = level.energy_mev * 1000.0;
        if (options.nmax > 0 && static_cast<int>(choice.chosen.size()) >= options.nmax) {
            choice.stop = printf_text("level count limit %d reached", options.nmax);
            break;
        }
        if (header.nmax > 0 && level.number > header.nmax) {
            choice.stop = printf_text("RIPL completeness limit, level %d, reached", header.nmax);
            break;
        }
        if (options.emax_kev >= 0 && ekev > options.emax_kev) {
            choice.stop = printf_text("energy cutoff %.1f keV", options.emax_kev);
            break;
        }
        if (level.spin < 0 || level.parity == 0) {
            choice.stop = printf_text("level %d (%.3f keV) has no spin/parity assignment", level.number, ekev);
            break;
        }
        if (options.spins == ripl_spin_policy::strict && level.flag != "u") {
            choice.stop = printf_text("level %d (%.3f keV) spin not experimentally unique (RIPL flag '%s')",
                                      level.number, ekev, level.flag.c_str());
            break;
        }
        if (!level.unc.empty()) {
            choice.skipped.push_back(level.number);
            warnings.push_back(printf_text("%s level %d (%.3f+%s keV): uncertain energy, level skipped",
                                           nuclide.c_str(), level.number, ekev, level.unc.c_str()));
            continue;
        }
        choice.chosen.push_back(&level);
    }
    return choice;
}

// The RIPL numbers of the levels taken, which become the level IDs of the scheme: at least one
// level, and each number once. Otherwise the import ends and nothing is written.
std::set<int> kept_level_numbers(std::string_view file_name, const std::string& nuclide, const level_choice& choice) {
    if (choice.chosen.empty()) {
        std::string dropped;
        if (!choice.skipped.empty())
            dropped = "; before that, " + std::to_string(choice.skipped.size()) +
                      " level(s) with an energy relative to an unknown band head (+X) were dropped";
        throw run_failed(std::string(file_name) + ": " + nuclide + " gives no level to run (" + choice.stop + dropped +
                         "); nothing written");
    }
    std::set<int> kept;
    for (const level_record* level : choice.chosen)
        if (!kept.insert(level->number).second)
            throw run_failed(printf_text("%s: %s has level number %d twice; the scheme needs unique level IDs",
                                         std::string(file_name).c_str(), nuclide.c_str(), level->number));
    return kept;
}

// One level block of the scheme: the level record (ID, energy in keV, spin, parity, half-life,
// record count) and its transition records, each with a comment of where it comes from. An energy
// not above the previous level's, as written with 3 decimals, is shifted up by 0.001 keV so that
// the run's check of ascending order passes; a long-lived level without decay channel and an
// excited level without transitions are warned about. `previous` is the energy written last.
void write_level_block(const level_record& level, bool ground, const std::set<int>& kept,
                       const ripl_import_options& options, double& previous, ripl_import_result& result,
                       std::vector<std::string>& body, std::set<int>& used) {
    const std::string& nuclide = result.nuclide;
    std::vector<transition_line> transitions = level_transitions(level, kept, nuclide, result.warnings);
    for (const transition_line& t : transitions)
        if (t.type == 1) used.insert(t.target);
    // Energies in keV with the 3 decimals written, so that the check of ascending order sees
    // the values the run reads.
    double ekev = 0;
    read_real(printf_text("%.3f", level.energy_mev * 1000.0), ekev);
    std::string note;
    if (ekev <= previous) {
        result.warnings.push_back(
            printf_text("%s level %d: energy %.3f keV not above the previous %.3f keV, "
                        "shifted by +0.001 keV",
                        nuclide.c_str(), level.number, ekev, previous));
        ekev = previous + 0.001;
        note = " E-shifted";
    }
    previous = ekev;
    const double half_life = level.half_life_given ? level.half_life : -1.0;
    if (half_life > 0 && transitions.empty() && half_life >= options.time_cut)
        result.warnings.push_back(printf_text("%s level %d: long-lived (T1/2=%.4g s) but no decay channel known",
                                              nuclide.c_str(), level.number, half_life));
    if (transitions.empty() && !ground)
        result.warnings.push_back(
            printf_text("%s level %d (%.3f keV): no transitions known (Weisskopf estimates "
                        "needed)",
                        nuclide.c_str(), level.number, ekev));
    body.push_back(printf_text(
        "%d %.3f %s %d %s %zu   # RIPL#%d Jpi=%s flag=%s%s%s", level.number, ekev, spin_text(level.spin).c_str(),
        level.parity > 0 ? 1 : -1, round_trip_text(half_life, 'e', 6).c_str(), transitions.size(), level.number,
        level.jpi.empty() ? "?" : level.jpi.c_str(), level.flag.empty() ? "-" : level.flag.c_str(),
        half_life > 0 ? "" : " T1/2=unknown/stable", note.c_str()));
    for (const transition_line& t : transitions)
        body.push_back(printf_text("%d %d %.6e   # %s", t.type, t.target, t.weight, t.comment.c_str()));
    double written = 0;
    read_real(printf_text("%.3f", ekev), written);
    result.levels.push_back(
        {level.number, written, level.spin, level.parity > 0 ? 1 : -1, half_life, level.jpi, level.flag});
}

// The scheme file: the nucleus record (Z, N, time cut) naming its source, the decay channels the
// levels use with their fixed IDs, the level count with why the list ends and which levels were
// skipped, then the level blocks.
std::string scheme_text(std::string_view file_name, const block_header& header, const ripl_import_options& options,
                        const std::set<int>& used, const level_choice& choice, const std::vector<std::string>& body) {
    std::string out;
    std::string base(file_name);
    if (std::size_t slash = base.rfind('/'); slash != std::string::npos) base = base.substr(slash + 1);
    // The time cut exactly as given: a cut rounded to 6 digits can put an isomer on the wrong side.
    const std::string time_cut = round_trip_text(options.time_cut);
    out += printf_text("%d %d %s   %s from RIPL-3 %s (identification record on line %ld); time cut %s s\n", header.z,
                       header.a - header.z, time_cut.c_str(), header.nuclide.c_str(), base.c_str(), header.line,
                       time_cut.c_str());
    out += printf_text("%zu   reaction types\n", used.size());
    for (int id : used)
        for (const channel_kind& kind : channel_kinds)
            if (kind.id == id) out += printf_text("%d %d %d 0.0   %s\n", kind.id, kind.dz, kind.dn, kind.description);
    std::string skipped_text;
    for (int n : choice.skipped) {
        if (!skipped_text.empty()) skipped_text += ',';
        skipped_text += std::to_string(n);
    }
    out += printf_text("%zu   levels (%s; skipped: %s)\n", choice.chosen.size(), choice.stop.c_str(),
                       skipped_text.empty() ? "none" : skipped_text.c_str());
    for (const std::string& line : body) out += line + "\n";
    return out;
}

}  // namespace

std::vector<ripl_isotope> read_ripl_isotopes(std::string_view file_name, std::string_view content) {
    return first_block_of_each_nuclide<ripl_isotope>(
        file_name, content, [](element_file& file, const block_header& header) {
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

ripl_import_result import_ripl(std::string_view file_name, std::string_view content,
                               const ripl_import_options& options) {
    element_file file(file_name, content);
    block_header header;
    const std::vector<level_record> levels = read_nuclide_block(file, options, header);

    ripl_import_result result;
    result.nuclide = header.nuclide;
    result.z = header.z;
    result.a = header.a;
    result.ripl_nmax = header.nmax;
    const level_choice choice = choose_levels(levels, header, options, result.warnings);
    result.stop_reason = choice.stop;
    result.dropped = choice.skipped;
    const std::set<int> kept = kept_level_numbers(file.name(), header.nuclide, choice);

    std::vector<std::string> body;
    std::set<int> used;
    double previous = -1.0;
    for (const level_record* level : choice.chosen)
        write_level_block(*level, level == choice.chosen.front(), kept, options, previous, result, body, used);
    result.scheme = scheme_text(file.name(), header, options, used, choice, body);
    return result;
}

}  // namespace isorates
