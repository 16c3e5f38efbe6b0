#pragma once
// Which links a rate hangs on: the elasticity d ln R / d ln p of every effective rate R of one
// temperature with respect to every parameter p of the network (network_links: each gamma link's
// downward rate, its upward rate following by detailed balance, and each partial decay rate).
// Every rate is homogeneous of degree one in the parameters taken together, so the elasticities of
// one rate sum to 1.
//
// A level's decay constant lambda_k is not a sum of the parameters: a given half-life stays, and
// the completion adds its estimates to the total of the partial rates. It is taken as
// lambda_k = rho_k T_k, T_k = sum of the partial rates out of k (gammas down and channels) and
// rho_k fixed: the decay constant moves with its partial rates. The two-step rates read lambda_k
// through the renormalisation factor s_k and the channel branchings lambda_kr / lambda_k; with
// this reading they too are homogeneous of degree one. The all-paths rates use the partial rates
// only.
#include <functional>
#include <string>
#include <vector>

#include "rates/rate_key.hpp"
#include "uncertainty/links.hpp"

namespace isorates {

struct rate_sensitivity {
    rate_key key;
    double rate = 0;  // the rate itself (1/s), equal to the run's table entry
    // elasticity[p]: d ln R / d ln p for links[p] of the list the sensitivities were computed for.
    std::vector<double> elasticity;
};

// The sensitivities of every effective rate at kt (keV) by `method`, for the parameters `links`
// (network_links(state, false): the links with a rate). Exact derivatives: for all paths the
// adjoint of the absorbing-chain reduction, for the two-step rates the derivatives of their sums.
// The rates are listed as effective_rate_keys gives them. A rate that is 0 or not finite has no
// elasticities (all 0).
std::vector<rate_sensitivity> compute_sensitivities(const decay_network& state, const std::vector<network_link>& links,
                                                    double kt, rate_method method);

// The effective rates of the network by `method`, in the order the sensitivities list them: for
// each long-lived level in ascending order its transitions to the other long-lived levels
// (ascending), then its channels; last the nucleus, when the run has a nucleus rate.
std::vector<rate_key> effective_rate_keys(const decay_network& state, rate_method method);

// The same for the rates `keys` only (each of effective_rate_keys), handed to `take` one at a
// time: the elasticities of one rate are in memory at a time (a scheme of hundreds of levels has
// tens of thousands of links for each of its hundreds of rates), and the solves of the
// temperature are shared by all of them.
void for_each_sensitivity(const decay_network& state, const std::vector<network_link>& links, double kt,
                          rate_method method, const std::vector<rate_key>& keys,
                          const std::function<void(const rate_sensitivity&)>& take);

// How much of a rate rests on the completion's estimates, from the elasticities of its links.
// Elasticities of one rate sum to 1 but may be negative (a competing way out), so their plain sum
// over the estimated links is no share (it came out as -0.78 or 1.4e-34); the share is taken from
// their sizes:
//   share = sum over estimate-resting links of |e| / sum over all links of |e|, in [0, 1]
// (0 for a rate without elasticities), split by the two kinds of estimate: links the completion
// filled in (estimated) and measured branchings of a level whose half-life is estimated
// (half-life-estimated). `net` is the signed sum of the estimate-resting elasticities: the change
// of the rate, in %, when every estimate grows by 1 %.
struct estimate_share {
    double share = 0;                // in [0, 1]
    double estimated = 0;            // the part of `share` on links the completion filled in
    double half_life_estimated = 0;  // the part on measured branchings with an estimated half-life
    double net = 0;                  // net elasticity of the estimate-resting links
};
estimate_share share_on_estimates(const rate_sensitivity& s, const std::vector<network_link>& links);

// share_on_estimates(s, links).share.
double estimated_share(const rate_sensitivity& s, const std::vector<network_link>& links);

// The rate of `key` at kt from the library's own rate functions (the value the run's tables
// hold): the two-step tables or the all-paths ones, the nucleus' `effective` rate for from = 0.
// NaN where the run has no such rate.
double effective_rate(const decay_network& state, const rate_key& key, double kt);

// Scales one parameter of the network by `factor` the way the sensitivities differentiate: the
// link's partial rate, the decay constant of its upper level with the total of that level's
// partial rates (lambda_k = rho_k T_k), and that level's branchings (gamma branchings are
// lambda_kj / T_k, channel branchings lambda_kr / lambda_k). The level's rows are restored when
// the value goes out of scope. For checks by finite differences.
class link_perturbation {
public:
    link_perturbation(decay_network& state, const network_link& link, double factor);
    ~link_perturbation();
    link_perturbation(const link_perturbation&) = delete;
    link_perturbation& operator=(const link_perturbation&) = delete;

private:
    decay_network& state_;
    int level_;
    double lambda_;
    std::vector<double> gamma_, transition_, decay_, branching_;
};

// "two-step 2 -> 1", "all-paths 1 -> channel 2", "two-step nucleus": the rate in internal level
// numbers, for the messages of tests; what users read names levels by rate_key_name.
std::string rate_key_label(const rate_key& key);

}  // namespace isorates
