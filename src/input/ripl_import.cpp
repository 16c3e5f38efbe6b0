// The scheme written from the levels kept: the nucleus record naming its source, the decay
// channels used with their fixed IDs, the level count with why the list ends, then one level
// block per level (level record and transition records, each with a comment of where it comes
// from).
#include "input/ripl_import.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "input/ripl_channels.hpp"
#include "input/ripl_levels.hpp"
#include "input/ripl_records.hpp"
#include "textio/round_trip.hpp"

namespace isorates {

namespace ripl {
namespace {

// A spin as the scheme gives it: whole spins without decimals, half-integer ones with one (as RIPL
// writes them); a spin RIPL wrote with more digits keeps them all.
std::string spin_text(double j) {
    if (std::fabs(j - std::round(j)) <= 1e-6 && std::fabs(j) < 1e6)
        return fmt::format("{}", static_cast<int>(std::lround(j)));
    const std::string text = fmt::format("{:.1f}", j);
    return std::strtod(text.c_str(), nullptr) == j ? text : round_trip_text(j);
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
    read_real(fmt::format("{:.3f}", level.energy_mev * 1000.0), ekev);
    std::string note;
    if (ekev <= previous) {
        result.warnings.push_back(
            fmt::format("{} level {}: energy {:.3f} keV not above the previous {:.3f} keV, shifted by +0.001 keV",
                        nuclide, level.number, ekev, previous));
        ekev = previous + 0.001;
        note = " E-shifted";
    }
    previous = ekev;
    const double half_life = level.half_life_given ? level.half_life : -1.0;
    if (half_life > 0 && transitions.empty() && half_life >= options.time_cut)
        result.warnings.push_back(fmt::format("{} level {}: long-lived (T1/2={:.4g} s) but no decay channel known",
                                              nuclide, level.number, half_life));
    if (transitions.empty() && !ground)
        result.warnings.push_back(
            fmt::format("{} level {} ({:.3f} keV): no transitions known (Weisskopf estimates needed)", nuclide,
                        level.number, ekev));
    body.push_back(fmt::format("{} {:.3f} {} {} {} {}   # RIPL#{} Jpi={} flag={}{}{}", level.number, ekev,
                               spin_text(level.spin), level.parity > 0 ? 1 : -1, round_trip_text(half_life, 'e', 6),
                               transitions.size(), level.number, level.jpi.empty() ? "?" : level.jpi,
                               level.flag.empty() ? "-" : level.flag, half_life > 0 ? "" : " T1/2=unknown/stable",
                               note));
    for (const transition_line& t : transitions)
        body.push_back(fmt::format("{} {} {:.6e}   # {}", t.type, t.target, t.weight, t.comment));
    double written = 0;
    read_real(fmt::format("{:.3f}", ekev), written);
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
    out += fmt::format("{} {} {}   {} from RIPL-3 {} (identification record on line {}); time cut {} s\n", header.z,
                       header.a - header.z, time_cut, header.nuclide, base, header.line, time_cut);
    out += fmt::format("{}   reaction types\n", used.size());
    for (int id : used)
        for (const channel_kind& kind : channel_kinds)
            if (kind.id == id) out += fmt::format("{} {} {} 0.0   {}\n", kind.id, kind.dz, kind.dn, kind.description);
    std::string skipped_text;
    for (int n : choice.skipped) {
        if (!skipped_text.empty()) skipped_text += ',';
        skipped_text += std::to_string(n);
    }
    out += fmt::format("{}   levels ({}; skipped: {})\n", choice.chosen.size(), choice.stop,
                       skipped_text.empty() ? "none" : skipped_text);
    for (const std::string& line : body) out += line + "\n";
    return out;
}

}  // namespace
}  // namespace ripl

std::string spin_parity_text(double spin, int parity) {
    const char* sign = parity > 0 ? "+" : parity < 0 ? "-" : "";
    const long twice = std::lround(2 * spin);
    if (spin < 0) return "?";
    if (twice % 2 != 0) return fmt::format("{}/2{}", twice, sign);
    return fmt::format("{}{}", twice / 2, sign);
}

ripl_import_result import_ripl(std::string_view file_name, std::string_view content,
                               const ripl_import_options& options) {
    using namespace ripl;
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
