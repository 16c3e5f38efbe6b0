#pragma once
// The RIPL-3 importer's note beside each level record of the schemes it writes,
// "# RIPL#n Jpi=<ENSDF J-pi> flag=<J flag>": how the level's spin and parity were assigned. Read
// into decay_network::spin_flag and spin_jpi so that the Monte Carlo can draw the spins RIPL-3
// chose or drew at random. A level without the note (a hand-written scheme) keeps a firm spin.
#include <string_view>
#include <vector>

#include "network/decay_network.hpp"

namespace isorates {

// `content`: the scheme's text; `level_line[i]`: the line of level i's record (i = 1..n).
void read_spin_annotations(decay_network& network, std::string_view content, const std::vector<long>& level_line);

}  // namespace isorates
