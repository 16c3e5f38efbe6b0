#pragma once
// The levels of an isotope block a scheme keeps, in RIPL order: the list ends at a level count or
// energy limit, at RIPL's completeness limit Nmax, at the first level without spin or parity and,
// with the strict spin policy, at the first spin ENSDF does not give uniquely; levels on an unknown
// band head (+X) are left out.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "input/ripl_records.hpp"

namespace isorates::ripl {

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
                           const ripl_import_options& options, std::vector<std::string>& warnings);

// The RIPL numbers of the levels taken, which become the level IDs of the scheme: at least one
// level, and each number once. Otherwise the import ends and nothing is written.
std::set<int> kept_level_numbers(std::string_view file_name, const std::string& nuclide, const level_choice& choice);

}  // namespace isorates::ripl
