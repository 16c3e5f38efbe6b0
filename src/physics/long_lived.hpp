#pragma once
// What a long-lived level is, for tables that list isomers (the atlas): a level is an isomer only
// when the scheme gives its half-life and that half-life is above the time cut. A level whose
// half-life the completion made up from its estimates is long-lived only because those estimates
// are small or vanish (all its lower levels share its spin, say), and is reported as such.
#include <string_view>
#include <vector>

#include "network/decay_network.hpp"

namespace isorates {

// Where a level's half-life comes from: given by the scheme (measured), given but only as a lower
// limit (lower_limit: a long-lived level with nothing to decay by, decay_network::half_life_limit),
// the sum of its estimated gamma rates (estimated), or neither: no rate at all, an infinite
// half-life (none; a ground state without a given half-life, or a level whose estimates all vanish).
enum class half_life_source { measured, lower_limit, estimated, none };
// "measured", "lower-limit", "estimated", "none"
std::string_view half_life_source_name(half_life_source source);

// The source of level i's half-life in a completed network (after estimate_missing_half_lives).
half_life_source level_half_life_source(const decay_network& state, int level);

enum class long_lived_status {
    ground_state,         // the lowest long-lived level: the reference of the others
    isomer,               // half-life given (or its lower limit) and above the cut
    estimated_half_life,  // long-lived by the sum of its estimates, which is small but not 0
    estimates_vanish,     // long-lived only because no estimate reaches it: rate 0
};
std::string_view long_lived_status_name(long_lived_status status);  // "ground_state", "isomer", ...

struct long_lived_level {
    int level = 0;  // internal level number
    long_lived_status status = long_lived_status::isomer;
    half_life_source source = half_life_source::none;
};

// Every long-lived level of a completed network in ascending order, the first as the ground state.
std::vector<long_lived_level> long_lived_levels(const decay_network& state);

}  // namespace isorates
