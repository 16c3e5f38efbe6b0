/*
 * Names half-life sources and long-lived statuses for output, and classifies each long-lived
 * level. level_half_life_source checks a lower limit first, then a measured half-life, then
 * whether state.lambda gives a positive finite rate. long_lived_levels walks levels
 * 1..number_levels in order, keeps those that is_long_lived accepts, and derives each level's
 * status from its source. The first kept level takes ground_state.
 */
#include "physics/long_lived.hpp"

#include <cmath>

namespace isorates {

std::string_view half_life_source_name(half_life_source source) {
    switch (source) {
        case half_life_source::measured:
            return "measured";
        case half_life_source::lower_limit:
            return "lower-limit";
        case half_life_source::estimated:
            return "estimated";
        case half_life_source::none:
            return "none";
    }
    // The fallback covers values outside the enumerators.
    return "none";
}

std::string_view long_lived_status_name(long_lived_status status) {
    switch (status) {
        case long_lived_status::ground_state:
            return "ground_state";
        case long_lived_status::isomer:
            return "isomer";
        case long_lived_status::estimated_half_life:
            return "estimated_half_life";
        case long_lived_status::estimates_vanish:
            return "estimates_vanish";
    }
    // The fallback covers values outside the enumerators.
    return "isomer";
}

half_life_source level_half_life_source(const decay_network& state, int level) {
    const std::size_t i = static_cast<std::size_t>(level);
    // Flag vectors shorter than the level number count as false. The lower-limit test comes first,
    // so a level flagged both ways is reported as lower-limit.
    if (i < state.half_life_limit.size() && state.half_life_limit[i]) return half_life_source::lower_limit;
    if (i < state.half_life_given.size() && state.half_life_given[i]) return half_life_source::measured;
    const double rate = state.lambda(level);
    // A zero, negative, infinite or NaN rate gives none.
    return rate > 0 && std::isfinite(rate) ? half_life_source::estimated : half_life_source::none;
}

std::vector<long_lived_level> long_lived_levels(const decay_network& state) {
    std::vector<long_lived_level> out;
    for (int i = 1; i <= state.number_levels; ++i) {
        if (!is_long_lived(state, i)) continue;
        long_lived_level level;
        level.level = i;
        level.source = level_half_life_source(state, i);
        // The lowest-numbered long-lived level is ground_state whatever its source. The later
        // levels are ranked by source: measured or lower-limit, then estimated, then none.
        if (out.empty())
            level.status = long_lived_status::ground_state;
        else if (level.source == half_life_source::measured || level.source == half_life_source::lower_limit)
            level.status = long_lived_status::isomer;
        else if (level.source == half_life_source::estimated)
            level.status = long_lived_status::estimated_half_life;
        else
            level.status = long_lived_status::estimates_vanish;
        out.push_back(level);
    }
    return out;
}

}  // namespace isorates
