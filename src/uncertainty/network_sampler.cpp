#include "uncertainty/network_sampler.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "physics/weisskopf.hpp"
#include "physics/estimate_policy.hpp"
#include "physics/strength_table.hpp"
#include "platform/counter_rng.hpp"

namespace isorates {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// The spread (log10) of a K-hindrance factor f_nu: the measured reduced hindrances scatter over
// about 30 to 300 around 100, half a decade each way. Provisional: a fit to the K-isomers of the
// strength data would replace it.
constexpr double hindrance_sigma_log10 = 0.5;

// Where the strength systematics have no group (multipoles beyond 4 of a scheme with equal-order
// spins that disagree, half-integer "multipolarities"): one decade.
constexpr double fallback_sigma_log10 = 1.0;

}  // namespace

// One link whose rate a sample redraws: its estimate wk(from, to) becomes f wk(from, to) with
// log10 f = x - nu y, x ~ Normal(0, sigma) truncated at x <= upper, and for a K-hindered link
// y = log10(f_nu' / f_nu) ~ Normal(0, 0.5) truncated at y >= y_lower (f_nu' stays 1 or more).
struct sampled_link {
    int from = 0, to = 0;
    std::uint32_t stream = 0;  // names the pair in the generator's counter, whatever else is sampled
    double sigma = 0;
    double upper = infinity;
    double nu = 0;  // degree of K-forbiddenness beyond the multipole; 0: not hindered
    double y_lower = -infinity;
};

// A level whose rates a sample rewrites, with the central values the rewriting starts from.
struct sampled_row {
    int level = 0;
    bool half_life_given = false;
    double lambda = 0;                         // central decay constant
    std::vector<double> wk;                    // central estimates wk(level, j), j = 0..n (0 unused)
    std::vector<double> lambda_transition;     // central partial gamma rates, j = 0..n
    std::vector<double> lambda_decay;          // central partial decay rates, r = 0..channels
    std::vector<char> replaced;                // j = 0..n: the completion put the estimate there
    std::size_t first_link = 0, end_link = 0;  // its links in plan.links
};

struct sampling_plan {
    counter_rng rng{1};
    int levels = 0, channels = 0;
    std::vector<sampled_link> links;  // row after row, each row's in the completion's order
    std::vector<sampled_row> rows;
    std::vector<signed char> classes;  // the central network's, 1..n
};

namespace {

// The draw for a link the completion estimated under the run's policy (not a chosen one).
sampled_link estimated_link(const decay_network& central, int i, int j) {
    sampled_link link;
    const lowest_multipole_of_pair multipole = lowest_multipole(central, i, j);
    const double L = multipole.order;
    const bool integral = std::fmod(L, 1.0) == 0 && L >= 1;
    gamma_multipolarity m;
    if (integral && multipolarity_of(static_cast<int>(L), multipole.electric, m)) {
        const strength_group& group = strength_for(m, central.a);
        link.sigma = group.sigma_log10;
        // The strength the estimate took (1 W.u. or the measured median), before hindrance; the
        // draw may not carry it beyond the recommended upper limit. Where the central strength is
        // already above the limit (E1 at 1 W.u. under the specified policy: the limit is
        // 0.01-0.3 W.u.) the run's own estimate is kept as the centre and nothing is cut.
        const double strength =
            policy_strength(central.estimates.policy, static_cast<int>(L), multipole.electric, central.a);
        const double room = std::log10(group.rul_wu / strength);
        if (room > 0) link.upper = room;
    } else if (integral && multipolarity_of(4, multipole.electric, m)) {
        // Beyond order 4: the spread of the order-4 group of the same kind; no limit is defined.
        link.sigma = strength_for(m, central.a).sigma_log10;
    } else {
        link.sigma = fallback_sigma_log10;
    }
    const estimate_settings& e = central.estimates;
    const double k_upper = e.k_of(i), k_lower = e.k_of(j);
    if (!std::isnan(k_upper) && !std::isnan(k_lower)) {
        const double nu = std::fabs(k_upper - k_lower) - L;
        if (nu > 0 && e.hindrance_base > 0) {
            link.nu = nu;
            link.y_lower = -std::log10(e.hindrance_base);
        }
    }
    return link;
}

}  // namespace

std::shared_ptr<const sampling_plan> make_sampling_plan(const decay_network& central, std::uint64_t seed) {
    auto plan = std::make_shared<sampling_plan>();
    plan->rng = counter_rng(seed);
    const int n = central.number_levels > 0 ? central.number_levels : 0;
    const int channels = central.number_reaction_types > 0 ? central.number_reaction_types : 0;
    plan->levels = n;
    plan->channels = channels;
    plan->classes.assign(static_cast<std::size_t>(n) + 1, 0);
    for (int i = 1; i <= n; ++i)
        plan->classes[static_cast<std::size_t>(i)] = is_long_lived(central, i)    ? 1
                                                     : is_short_lived(central, i) ? -1
                                                                                  : 0;
    const bool have_provenance = central.gamma_provenance.rows() == n && n > 0;
    for (int i = 2; i <= n; ++i) {
        const bool given = static_cast<std::size_t>(i) < central.half_life_given.size() &&
                           central.half_life_given[static_cast<std::size_t>(i)];
        sampled_row row;
        row.level = i;
        row.half_life_given = given;
        row.first_link = plan->links.size();
        row.replaced.assign(static_cast<std::size_t>(n) + 1, 0);
        for (int j = i - 1; j >= 1; --j) {
            const link_provenance p = have_provenance ? central.gamma_provenance(i, j) : link_provenance::zero;
            const bool completed = p == link_provenance::estimated || p == link_provenance::chosen;
            row.replaced[static_cast<std::size_t>(j)] = completed ? 1 : 0;
            const double wk = central.lambda_transition_wk(i, j);
            // A link is drawn when its estimate enters the network: as the gamma the completion
            // filled in, or as a term of the half-life the completion gave its level.
            if (!(wk > 0) || !std::isfinite(wk) || (!completed && given)) continue;
            sampled_link link;
            const auto chosen = central.estimates.chosen.find({i, j});
            if (chosen != central.estimates.chosen.end()) {
                if (!(chosen->second.uncertainty_factor > 1)) continue;  // taken as exact
                link.sigma = std::log10(chosen->second.uncertainty_factor);
            } else {
                link = estimated_link(central, i, j);
            }
            link.from = i;
            link.to = j;
            link.stream =
                static_cast<std::uint32_t>(static_cast<std::uint64_t>(i - 1) * static_cast<std::uint64_t>(i - 2) / 2 +
                                           static_cast<std::uint64_t>(j - 1));
            plan->links.push_back(link);
        }
        row.end_link = plan->links.size();
        if (row.end_link == row.first_link) continue;
        row.lambda = central.lambda(i);
        row.wk.assign(static_cast<std::size_t>(n) + 1, 0.0);
        row.lambda_transition.assign(static_cast<std::size_t>(n) + 1, 0.0);
        for (int j = 1; j <= n; ++j) {
            row.wk[static_cast<std::size_t>(j)] = central.lambda_transition_wk(i, j);
            row.lambda_transition[static_cast<std::size_t>(j)] = central.lambda_transition(i, j);
        }
        row.lambda_decay.assign(static_cast<std::size_t>(channels) + 1, 0.0);
        for (int r = 1; r <= channels; ++r) row.lambda_decay[static_cast<std::size_t>(r)] = central.lambda_decay(i, r);
        plan->rows.push_back(std::move(row));
    }
    return plan;
}

std::size_t sampled_link_count(const sampling_plan& plan) { return plan.links.size(); }

std::vector<double> draw_link_factors(const sampling_plan& plan, std::uint64_t index) {
    std::vector<double> factors(plan.links.size(), 1.0);
    for (std::size_t k = 0; k < plan.links.size(); ++k) {
        const sampled_link& link = plan.links[k];
        const std::array<double, 2> u = plan.rng.uniforms(index, link.stream, 0);
        double x = truncated_normal(u[0], link.sigma, -infinity, link.upper);
        if (link.nu > 0) x -= link.nu * truncated_normal(u[1], hindrance_sigma_log10, link.y_lower, infinity);
        factors[k] = std::pow(10.0, x);
    }
    return factors;
}

void apply_link_factors(const sampling_plan& plan, const std::vector<double>& factors, decay_network& sample) {
    sample.revise();  // its rates move: nothing worked out for the values it had applies
    const int n = plan.levels, channels = plan.channels;
    sample.level_class = plan.classes;
    std::vector<double> wk(static_cast<std::size_t>(n) + 1);
    for (const sampled_row& row : plan.rows) {
        const int i = row.level;
        wk = row.wk;
        for (std::size_t k = row.first_link; k < row.end_link; ++k) {
            const sampled_link& link = plan.links[k];
            wk[static_cast<std::size_t>(link.to)] = factors[k] * row.wk[static_cast<std::size_t>(link.to)];
        }
        // The decay constant as the completion forms it (estimate_missing_half_lives): the given one, or the sum of the
        // estimates in ascending order.
        double lambda = row.lambda;
        if (!row.half_life_given) {
            double sum = 0.0;
            for (int j = 1; j <= n; ++j) sum = sum + wk[static_cast<std::size_t>(j)];
            lambda = sum;
        }
        // The partial rates the scheme's branchings gave scale with the decay constant; exactly 1
        // when it did not move, so the unmoved rates keep every bit.
        const double scale = lambda == row.lambda ? 1.0 : lambda / row.lambda;
        sample.lambda(i) = lambda;
        double* gammas = sample.lambda_transition.row(i);
        for (int j = 1; j <= n; ++j) {
            const std::size_t jj = static_cast<std::size_t>(j);
            gammas[j] = row.replaced[jj] ? wk[jj]
                        : scale == 1.0   ? row.lambda_transition[jj]
                                         : row.lambda_transition[jj] * scale;
        }
        for (int r = 1; r <= channels; ++r) {
            const double central_rate = row.lambda_decay[static_cast<std::size_t>(r)];
            sample.lambda_decay(i, r) = scale == 1.0 ? central_rate : central_rate * scale;
        }
        // The branchings as complete_gamma_rates forms them.
        double decays = 0.0;
        for (int r = 1; r <= channels; ++r) decays = decays + sample.lambda_decay(i, r);
        double gamma_sum = 0.0;
        for (int j = 1; j <= n; ++j) gamma_sum = gamma_sum + gammas[j];
        const double total = decays + gamma_sum;
        double* branching = sample.transition.row(i);
        for (int j = 1; j <= n; ++j) branching[j] = gammas[j] / total;
    }
}

void draw_network(const sampling_plan& plan, std::uint64_t index, decay_network& sample) {
    apply_link_factors(plan, draw_link_factors(plan, index), sample);
}

}  // namespace isorates
