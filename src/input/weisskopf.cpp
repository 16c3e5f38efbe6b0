/*
 * Completes a level scheme's gamma rates. estimate_missing_half_lives fills lambda_transition_wk
 * for every downward pair, using the Weisskopf unit or the policy's estimate, and gives each level
 * without a half-life the sum of its estimates; it must run first. complete_gamma_rates then
 * copies the estimates into each link without a given branching, after optionally capping unseen
 * ones. It records where each link's rate comes from and divides the gamma rates by the level's
 * total rate, so that transition ends up holding branching ratios. Log records are written only
 * when the Weisskopf file unit is open.
 */
#include "input/weisskopf.hpp"

#include <cmath>
#include <vector>

#include "physics/estimate_policy.hpp"

namespace isorates {

namespace {

constexpr double kev_per_mev = 1000.0;

// The check mode (--check) opens no Weisskopf file: its unit stays 0 and the log is not kept.
void log_record(model_state& state, const record& rec) {
    if (state.files.weisskopf != 0) state.io.write(state.files.weisskopf, rec);
}

// The pair is ordered so that the energy is positive and the multipole is taken from upper to
// lower, but the rate is stored under (first, second) as passed.
void estimate(model_state& state, int first, int second, weisskopf_estimator& weisskopf) {
    const int hi = first > second ? first : second;
    const int lo = first > second ? second : first;
    const double energy = (state.e_level(hi) - state.e_level(lo)) / kev_per_mev;
    double& rate = state.lambda_transition_wk(first, second);
    const lowest_multipole_of_pair multipole = lowest_multipole(state, hi, lo);
    const double L = multipole.order;
    const bool electric = multipole.electric;
    // A pair with no single-photon multipole (order 0) gets rate 0, which the completion later
    // records as a zero link.
    const double unit = L > 0 ? weisskopf.rate(energy, L, electric) : 0.0;
    // With plain settings the bare Weisskopf unit is the rate; otherwise policy_estimate derives
    // it from that unit.
    rate = state.estimates.plain() ? unit : policy_estimate(state, hi, lo, L, electric, unit);
}

}  // namespace

void estimate_gamma_rate(model_state& state, int first, int second) {
    weisskopf_estimator weisskopf(state.a);
    estimate(state, first, second, weisskopf);
}

void estimate_missing_half_lives(model_state& state) {
    const int n = state.number_levels;
    weisskopf_estimator weisskopf(state.a);
    // Records which levels had a scheme half-life before the loop below overwrites lambda with
    // estimate sums; entry 0 is unused.
    state.half_life_given.assign(static_cast<std::size_t>(n > 0 ? n : 0) + 1, false);
    for (int i = 1; i <= n; ++i) {
        state.half_life_given[static_cast<std::size_t>(i)] = state.lambda(i) != -1.0;
        // Only lower-numbered levels are estimated here, so row i receives downward estimates
        // only.
        for (int j = i - 1; j >= 1; --j) estimate(state, i, j, weisskopf);
        if (state.lambda(i) == -1.0) {
            log_record(state, record().text("Will assume Weisskopf approximation for half-live of state").integer(i));
            double sum = 0.0;
            const double* estimates = state.lambda_transition_wk.row(i);
            // For example, downward estimates of 2 and 3 /s give lambda 5 /s, logged as a
            // half-life of ln2/5, about 0.139 s.
            for (int j = 1; j <= n; ++j) sum = sum + estimates[j];
            state.lambda(i) = sum;
            log_record(state, record().text("Weisskopf - half life time:").real(ln2 / state.lambda(i)).text(" s"));
        }
    }
}

// With --unseen-cap: the estimate of a gamma a level with a given half-life does not list, when it
// lists its branchings, held at what an experiment would have seen (unseen_cap_rate); a chosen
// rate is the structure file's and stays.
void cap_unseen_estimates(model_state& state, int i) {
    const int n = state.number_levels;
    const double lambda = state.lambda(i);
    std::vector<double> listed;
    for (int j = 1; j < i; ++j)
        if (state.transition(i, j) != 0) listed.push_back(state.lambda_transition(i, j) / lambda);
    // listed holds the branching fractions of the level's given gammas and decay channels,
    // relative to its total rate.
    for (int r = 1; r <= state.number_reaction_types; ++r) listed.push_back(state.lambda_decay(i, r) / lambda);
    const double cap = unseen_cap_rate(state.estimates.unseen_cap, lambda, listed);
    // A non-finite cap means no cap applies to this level.
    if (!std::isfinite(cap)) return;
    for (int j = 1; j < i && j <= n; ++j)
        if (state.transition(i, j) == 0 && state.lambda_transition_wk(i, j) > cap &&
            state.estimates.chosen.count({i, j}) == 0)
            state.lambda_transition_wk(i, j) = cap;
}

void complete_gamma_rates(model_state& state) {
    const int n = state.number_levels;
    state.gamma_provenance = table2d<link_provenance>(1, n > 0 ? n : 0, 1, n > 0 ? n : 0, link_provenance::zero);
    for (int i = 1; i <= n; ++i) {
        // half_life_given may be shorter than n+1; a level beyond it counts as having no given
        // half-life.
        const bool half_life_given = static_cast<std::size_t>(i) < state.half_life_given.size() &&
                                     state.half_life_given[static_cast<std::size_t>(i)];
        if (half_life_given && state.estimates.unseen_cap.central) cap_unseen_estimates(state, i);
        for (int j = i - 1; j >= 1; --j) {
            link_provenance& provenance = state.gamma_provenance(i, j);
            if (state.transition(i, j) != 0) {
                // A given branching whose rate is not positive counts as zero; otherwise it is
                // measured when the level's half-life was given.
                provenance = !(state.lambda_transition(i, j) > 0) ? link_provenance::zero
                             : half_life_given                    ? link_provenance::measured
                                                                  : link_provenance::half_life_estimated;
            } else if (!(state.lambda_transition_wk(i, j) > 0)) {
                provenance = link_provenance::zero;
            } else {
                provenance =
                    state.estimates.chosen.count({i, j}) != 0 ? link_provenance::chosen : link_provenance::estimated;
            }
            // Provenance is decided above, while transition still holds the scheme's branching;
            // the loop at the end overwrites it.
            if (state.transition(i, j) == 0) {
                state.lambda_transition(i, j) = state.lambda_transition_wk(i, j);
                log_record(state, record()
                                      .text("Will assume Weisskopf approximation for transition of state")
                                      .integer(i)
                                      .text(" to state")
                                      .integer(j));
                log_record(state, record()
                                      .text("Weisskopf - half life time:")
                                      .real(ln2 / state.lambda_transition_wk(i, j))
                                      .text(" s"));
            }
        }
        double decays = 0.0;
        for (int r = 1; r <= state.number_reaction_types; ++r) decays = decays + state.lambda_decay(i, r);
        double gammas = 0.0;
        for (int j = 1; j <= n; ++j) gammas = gammas + state.lambda_transition(i, j);
        const double total = decays + gammas;
        // The denominator includes the decay channels; gammas of 3 /s plus decays of 1 /s give a 3
        // /s link the ratio 0.75.
        for (int j = 1; j <= n; ++j) state.transition(i, j) = state.lambda_transition(i, j) / total;
    }
}

}  // namespace isorates
