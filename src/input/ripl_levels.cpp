/*
 * Turns the parsed level records of one isotope block into the levels a scheme keeps.
 * choose_levels walks the records in RIPL order and applies the limits in a fixed order; the first
 * limit a level fails ends the list, and its reason is stored in `stop`. Levels on a +X band head
 * are skipped instead. kept_level_numbers then checks that choice and turns it into the set of
 * level IDs, throwing run_failed when the choice is empty or repeats a number. `chosen` holds
 * pointers into the caller's `levels` vector, so that vector must outlive the choice.
 */
#include "input/ripl_levels.hpp"

#include <fmt/format.h>

#include "textio/run_outcome.hpp"

namespace isorates::ripl {

level_choice choose_levels(const std::vector<level_record>& levels, const block_header& header,
                           const ripl_import_options& options, std::vector<std::string>& warnings) {
    level_choice choice;
    const std::string& nuclide = header.nuclide;
    for (const level_record& level : levels) {
        const double ekev = level.energy_mev * 1000.0;
        // Skipped +X levels are not in `chosen`, so they do not use up the count limit: with nmax
        // 2 and levels 1, 2(+X), 3, the levels taken are 1 and 3.
        if (options.nmax > 0 && static_cast<int>(choice.chosen.size()) >= options.nmax) {
            choice.stop = fmt::format("level count limit {} reached", options.nmax);
            break;
        }
        // Compares the RIPL level number, not the position in the list; a header Nmax of 0 applies
        // no completeness limit.
        if (header.nmax > 0 && level.number > header.nmax) {
            choice.stop = fmt::format("RIPL completeness limit, level {}, reached", header.nmax);
            break;
        }
        if (options.emax_kev >= 0 && ekev > options.emax_kev) {
            choice.stop = fmt::format("energy cutoff {:.1f} keV", options.emax_kev);
            break;
        }
        // The spin and parity check comes before the +X skip, so a +X level without spin or parity
        // ends the list rather than being skipped.
        if (level.spin < 0 || level.parity == 0) {
            choice.stop = fmt::format("level {} ({:.3f} keV) has no spin/parity assignment", level.number, ekev);
            break;
        }
        if (options.spins == ripl_spin_policy::strict && level.flag != "u") {
            choice.stop = fmt::format("level {} ({:.3f} keV) spin not experimentally unique (RIPL flag '{}')",
                                      level.number, ekev, level.flag);
            break;
        }
        if (!level.unc.empty()) {
            choice.skipped.push_back(level.number);
            warnings.push_back(fmt::format("{} level {} ({:.3f}+{} keV): uncertain energy, level skipped", nuclide,
                                           level.number, ekev, level.unc));
            continue;
        }
        // A pointer into `levels`, valid only while that vector lives unchanged.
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
            dropped = fmt::format(
                "; before that, {} level(s) with an energy relative to an unknown band head (+X) were dropped",
                choice.skipped.size());
        throw run_failed(fmt::format("{}: {} gives no level to run ({}{}); nothing written", file_name, nuclide,
                                     choice.stop, dropped));
    }
    std::set<int> kept;
    for (const level_record* level : choice.chosen)
        if (!kept.insert(level->number).second)
            throw run_failed(fmt::format("{}: {} has level number {} twice; the scheme needs unique level IDs",
                                         file_name, nuclide, level->number));
    return kept;
}

}  // namespace isorates::ripl
