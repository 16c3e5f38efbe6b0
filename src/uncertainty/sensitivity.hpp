#pragma once
// Which links a rate hangs on: the elasticity d ln R / d ln p of every effective rate R of one
// temperature with respect to every parameter p of the network (network_links: each gamma link's
// downward rate, its upward rate following by detailed balance, and each partial decay rate).
// Every rate is homogeneous of degree one in the parameters taken together, so the elasticities of
// one rate sum to 1.
#include <vector>

#include "uncertainty/links.hpp"

namespace isorates {

enum class rate_method { two_step, all_paths };
const char* rate_method_name(rate_method method);  // "two-step", "all-paths"

// One effective rate of a temperature: a transition between long-lived levels (from, to), a decay
// of long-lived level `from` through `channel`, or the nucleus' effective decay rate (from = 0).
struct rate_key {
    rate_method method = rate_method::two_step;
    int from = 0;     // long-lived level; 0: the nucleus
    int to = 0;       // long-lived level of a transition; 0 otherwise
    int channel = 0;  // channel of a decay; 0 otherwise
};

struct rate_sensitivity {
    rate_key key;
    double rate = 0;  // the rate itself (1/s), equal to the run's table entry
    // elasticity[p]: d ln R / d ln p for links[p] of the list the sensitivities were computed for.
    std::vector<double> elasticity;
};

// The sensitivities of every effective rate at kt (keV) by `method`, for the parameters `links`
// (network_links(state, false): the links with a rate). Exact derivatives: for all paths the
// adjoint of the absorbing-chain reduction, for the two-step rates the derivatives of their sums.
std::vector<rate_sensitivity> compute_sensitivities(const model_state& state, const std::vector<network_link>& links,
                                                    double kt, rate_method method);

// The share of a rate resting on estimated links: the sum of the elasticities of the links whose
// provenance rests on an estimate.
double estimated_share(const rate_sensitivity& s, const std::vector<network_link>& links);

}  // namespace isorates
