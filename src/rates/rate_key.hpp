#pragma once
// The one name of an effective rate, by whichever code asks for it: the sensitivities, the Monte
// Carlo's percentiles, the exports and the Python module.
#include <string>
#include <vector>

#include "network/decay_network.hpp"

namespace isorates {

// The two methods: two-step (paths through at most two short-lived levels) and all paths (every
// path, the exact solution of the absorbing chain).
enum class rate_method { two_step, all_paths };
const char* rate_method_name(rate_method method);  // "two-step", "all-paths"

// One effective rate of a temperature, by its method:
//   a transition between long-lived levels   from > 0, to > 0, channel 0
//   a decay of long-lived level `from`        from > 0, to 0, channel > 0
//   the nucleus' effective decay rate         from 0, to 0, channel 0
//   the nucleus' rate through one channel     from 0, to 0, channel > 0
// Levels are the network's level numbers.
struct rate_key {
    rate_method method = rate_method::two_step;
    int from = 0;
    int to = 0;
    int channel = 0;
    bool operator==(const rate_key&) const = default;
    // "transition", "decay" or "nucleus".
    const char* quantity() const { return from == 0 ? "nucleus" : to != 0 ? "transition" : "decay"; }
};

// The columns by which every CSV of a run (sensitivities, uncertainty, export) names a rate, so
// that the files of one run join on them:
//   method    two-step or all-paths
//   kT_keV
//   quantity  transition, decay or nucleus
//   from_id   the scheme ID of the long-lived level the rate leaves, or "nucleus"
//   from_keV  that level's energy as the scheme gives it (empty for the nucleus)
//   to        the scheme ID of the target level, the product of a decay ("85Rb"), or for the
//             nucleus "total" or its product
//   to_keV    the target level's energy (empty where the target is no level)
// No key cell a join needs (method, kT_keV, quantity, from_id, to) is ever empty.
inline constexpr const char* rate_key_header = "method,kT_keV,quantity,from_id,from_keV,to,to_keV";

// The cells of rate_key_header after method and kT_keV: "transition,39,575.8,16,357.01",
// "decay,1,0,85Rb,", "nucleus,nucleus,,total,". `products`: product_labels of the network.
std::string rate_key_cells(const decay_network& state, const rate_key& key, const std::vector<std::string>& products);

// The rate in words for messages: "all-paths ID 3 (228.305 keV) -> ID 1 (0 keV)",
// "two-step ID 1 (0 keV) -> 26Mg", "two-step nucleus -> total".
std::string rate_key_name(const decay_network& state, const rate_key& key, const std::vector<std::string>& products);

}  // namespace isorates
