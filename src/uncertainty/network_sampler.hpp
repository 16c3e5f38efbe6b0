#pragma once
// Networks drawn for the Monte Carlo uncertainty (--uncertainty=N --seed=S): every estimated link's
// strength from the log-normal of its multipolarity and mass region (physics/strength_table:
// log10 B ~ Normal(median, sigma) truncated at the recommended upper limit), every K-hindrance
// factor from its spread, every chosen strength from its stated uncertainty. The draws come from a
// counter-based generator keyed by (seed, sample, link), so sample k is the same network whatever
// thread draws it and in whatever order.
#include <cstdint>
#include <memory>

#include "state/model_state.hpp"

namespace isorates {

struct sampling_plan;  // what the draws of one network share: the sampled links and their spreads

// Made once from the completed central network of a run.
std::shared_ptr<const sampling_plan> make_sampling_plan(const model_state& central, std::uint64_t seed);

// Sample `index` (0, 1, ...) of the network into `sample`, a copy of the central state (made once
// and reused: only the rates of its network are rewritten: lambda_transition, lambda_decay,
// transition, lambda). The long-lived and short-lived levels stay those of the central network.
void draw_network(const sampling_plan& plan, std::uint64_t index, model_state& sample);

}  // namespace isorates
