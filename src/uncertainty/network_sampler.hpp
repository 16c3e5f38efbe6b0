#pragma once
// Networks drawn for the Monte Carlo uncertainty (--uncertainty=N --seed=S): every estimated link's
// strength from the log-normal of its multipolarity and mass region (physics/strength_table:
// log10 B ~ Normal(median, sigma) truncated at the recommended upper limit), every K-hindrance
// factor from its spread, every chosen strength from its stated uncertainty. The draws come from a
// counter-based generator keyed by (seed, sample, link), so sample k is the same network whatever
// thread draws it and in whatever order.
#include <cstdint>
#include <memory>
#include <vector>

#include "network/decay_network.hpp"

namespace isorates {

struct sampling_plan;  // what the draws of one network share: the sampled links and their spreads

// Made once from the completed central network of a run.
std::shared_ptr<const sampling_plan> make_sampling_plan(const decay_network& central, std::uint64_t seed);

// Sample `index` (0, 1, ...) of the network into `sample`, a copy of the central network
// (`decay_network sample = central;`, made once and reused: only its rates are rewritten:
// lambda_transition, lambda_decay, transition, lambda, and its revision). The long-lived and
// short-lived levels stay those of the central network.
void draw_network(const sampling_plan& plan, std::uint64_t index, decay_network& sample);

// The parts of draw_network, for tests and for callers that set the factors themselves.
//
// The number of links a sample redraws (0: every sample is the central network).
std::size_t sampled_link_count(const sampling_plan& plan);
// The factor f of every sampled link of sample `index`, in the plan's order: the link's estimate
// wk(i, j) becomes f wk(i, j).
std::vector<double> draw_link_factors(const sampling_plan& plan, std::uint64_t index);
// Completes `sample` again as the completion does, with every sampled estimate times its factor:
// a level without a given half-life decays by the sum of its (scaled) estimates, the gammas and
// decays its scheme gave scale with that constant, the filled-in gammas are the scaled estimates,
// and the branchings follow. All factors 1 give the central network bit for bit.
void apply_link_factors(const sampling_plan& plan, const std::vector<double>& factors, decay_network& sample);

}  // namespace isorates
