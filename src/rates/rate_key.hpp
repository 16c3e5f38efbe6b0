#pragma once
// The one name of an effective rate, by whichever code asks for it: the sensitivities, the Monte
// Carlo's percentiles, the exports and the Python module.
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

}  // namespace isorates
