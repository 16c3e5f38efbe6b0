#pragma once
// Networks drawn for the Monte Carlo uncertainty (--uncertainty=N --seed=S). The band is the
// data's, whatever estimate policy set the central network: every estimated link's strength is
// drawn from the measured log-normal of its multipolarity and mass region (physics/strength_table:
// log10 B ~ Normal(median + d, sigma) truncated at the recommended upper limit) at the lowest
// multipole a photon carries (equal spins J > 0: L = 1, whatever the policy), where d, the error
// of the group's median, is drawn once per sample and group and shared by every link of the group
// in the nucleus; a gamma the scheme does not list from a level whose listed branchings are
// complete is held at or below what an experiment would have seen (estimate_settings::unseen_cap);
// every K-hindrance factor is drawn from its spread, every chosen strength from its stated
// uncertainty. The draws come from a counter-based generator keyed by (seed, sample, link or
// group), so sample k is the same network whatever thread draws it and in whatever order.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "network/decay_network.hpp"
#include "physics/strength_table.hpp"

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
// The spread (log10) of the median of a group of `table` (the group of multipolarity m holding
// mass number A) over repeated measurements: the shipped table keeps only each group's median,
// spread and count, so the sampling distribution is the parametric one of a median of N normal
// values, sigma sqrt(pi / (2 N)), with N the transitions the median rests on (all mass regions of
// the multipolarity where the group took their pooled values). 0 when the table has no such group.
double median_sigma_log10(const std::vector<strength_group>& table, gamma_multipolarity m, int mass_number);

// The levels whose spin and parity a sample draws (RIPL-3 flag c or n, not pinned by the structure
// file), and those whose K it draws (a deformed nucleus, K not given, on an estimated link).
std::size_t spin_drawn_level_count(const sampling_plan& plan);
std::size_t k_drawn_level_count(const sampling_plan& plan);
// Counts, per level (internal number, counts[i]), a drawn sample (draw_network) whose decay
// constant falls on the other side of the time cut than the central network's: the samples keep
// the central classes, so every sample has the same rates, and how often that held is said.
// counts is sized to the levels on first use; a caller sums the counts of its workers.
void count_class_changes(const sampling_plan& plan, const decay_network& sample, std::vector<std::size_t>& counts);
// The levels with a count above zero, with their counts, in level order.
std::vector<std::pair<int, std::size_t>> class_change_list(const std::vector<std::size_t>& counts);

// The number of links a sample redraws (0: every sample is the central network).
std::size_t sampled_link_count(const sampling_plan& plan);
// The rate (1/s) of every sampled link of sample `index`, in the plan's order.
std::vector<double> draw_link_rates(const sampling_plan& plan, std::uint64_t index);
// The same as factors over the central estimates wk(i, j) (a pair the policy left without an
// estimate has wk 0: its factor is not a number).
std::vector<double> draw_link_factors(const sampling_plan& plan, std::uint64_t index);
// The median offsets d (log10) of the strength groups for sample `index`, by gamma_multipolarity.
std::vector<double> draw_group_medians(const sampling_plan& plan, std::uint64_t index);
// Completes `sample` again as the completion does, with every sampled estimate times its factor:
// a level without a given half-life decays by the sum of its (scaled) estimates, the gammas and
// decays its scheme gave scale with that constant, the filled-in gammas are the scaled estimates,
// and the branchings follow. All factors 1 give the central network bit for bit.
void apply_link_factors(const sampling_plan& plan, const std::vector<double>& factors, decay_network& sample);
// The same with the links' rates themselves (draw_link_rates).
void apply_link_rates(const sampling_plan& plan, const std::vector<double>& rates, decay_network& sample);

}  // namespace isorates
