#include "uncertainty/network_sampler.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "physics/weisskopf.hpp"
#include "physics/estimate_policy.hpp"
#include "physics/spin_alternatives.hpp"
#include "physics/strength_table.hpp"
#include "platform/counter_rng.hpp"

namespace isorates {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// The spread (log10) of a K-hindrance factor f_nu: the measured reduced hindrances scatter over
// about 30 to 300 around 100, half a decade each way. Provisional: a fit to the K-isomers of the
// strength data would replace it.
constexpr double hindrance_sigma_log10 = 0.5;

// Where the strength systematics have no group (a scheme whose spins disagree gives a
// half-integer "multipolarity", which no photon carries): one decade around the run's estimate.
constexpr double fallback_sigma_log10 = 1.0;

// The streams of the group medians: the counter's draw word 1, which no link's draw (word 0)
// uses, with the group's index as the stream.
constexpr std::uint32_t median_draw = 1;
// The streams of a level's spin and parity (word 2) and of its K (word 3), by level number.
constexpr std::uint32_t spin_draw = 2;
constexpr std::uint32_t k_draw = 3;

}  // namespace

// One link whose rate a sample redraws.
//
// `data` links (every estimated link the strength systematics have a group for) are drawn from
// what is measured, whatever the run's policy: rate = 10^x unit, with unit the Weisskopf rate of
// the link's lowest photon multipole divided by the K-hindrance f_nu^nu of the structure file,
// x = median + d + z - nu y, d the sample's draw of the group median (shared by every link of the
// group), z ~ Normal(0, sigma) truncated so that 10^(median + d + z) stays at or below the
// recommended upper limit and the whole rate at or below `cap` (what an experiment would have
// seen), y = log10(f_nu' / f_nu) ~ Normal(0, 0.5) truncated at y >= y_lower.
//
// Other links (a chosen rate with its factor; a pair without a photon multipole the run still
// estimated) are drawn around the central rate: rate = 10^x wk, x ~ Normal(0, sigma).
struct sampled_link {
    int from = 0, to = 0;
    std::uint32_t stream = 0;  // names the pair in the generator's counter, whatever else is sampled
    bool data = false;
    double central = 0;  // the central network's estimate wk(from, to)
    double sigma = 0;
    // data links:
    int group = -1;     // index of the strength group (multipolarity) in the median draws; -1: none
    double median = 0;  // log10 W.u. of the group
    double rul_log10 = infinity;
    double unit = 0;        // 1 W.u. of the photon multipole over the K-hindrance
    double cap = infinity;  // 1/s: the largest rate an experiment would not have seen
    double nu = 0;          // degree of K-forbiddenness beyond the multipole; 0: not hindered
    double y_lower = -infinity;
    // Whether a sample shapes the link anew (group, Weisskopf rate, K-hindrance): one of its levels
    // has a spin the sample draws, or a K the sample draws (a deformed nucleus, K not given).
    bool spin_drawn = false, k_drawn = false;
    double energy = 0;     // MeV
    double weisskopf = 0;  // 1 W.u. of the central photon multipole, unhindered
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
    // The spread (log10) of each group median of the nucleus, by gamma_multipolarity; 0: not drawn.
    std::array<double, all_multipolarities.size()> median_sigma{};
    // What a sample's spins and K start from: the central network's, 1..n (K NaN: not given).
    int mass_number = 0;
    double lambda_cut = 0, f_nu = 0;
    std::vector<double> j, parity, k;
    // The levels whose spin and parity a sample draws, with their alternatives and cumulative
    // probabilities.
    struct uncertain_level {
        int level = 0;
        std::vector<jpi_alternative> alternatives;
        std::vector<double> cumulative;
    };
    std::vector<uncertain_level> uncertain;
    std::vector<char> k_drawn;  // 1..n: the level's K is drawn (deformed nucleus, K not given)
};

namespace {

// The largest partial rate a missing link from level i could have without an experiment seeing
// it: infinity when the level's half-life is not given, when its given branchings do not account
// for its whole decay, or when the cap is off.
double unseen_cap(const decay_network& central, int i, const unseen_cap_setting& setting) {
    const bool given = static_cast<std::size_t>(i) < central.half_life_given.size() &&
                       central.half_life_given[static_cast<std::size_t>(i)];
    if (!given) return infinity;
    const double lambda = central.lambda(i);
    const int n = central.number_levels;
    const bool have_provenance = central.gamma_provenance.rows() == n && n > 0;
    std::vector<double> listed;
    for (int j = 1; j < i; ++j)
        if (have_provenance && central.gamma_provenance(i, j) == link_provenance::measured)
            listed.push_back(central.lambda_transition(i, j) / lambda);
    for (int r = 1; r <= central.number_reaction_types; ++r) listed.push_back(central.lambda_decay(i, r) / lambda);
    return unseen_cap_rate(setting, lambda, listed);
}

// The strength group, Weisskopf rate and K-hindrance of a link for the spins, parities and K of
// its levels: a `data` link, or, for a pair no photon connects by the rule of physics, one drawn
// around the run's estimate.
void shape_link(sampled_link& link, int mass_number, double j_hi, double p_hi, double j_lo, double p_lo, double k_hi,
                double k_lo, double f_nu, weisskopf_estimator& weisskopf) {
    const lowest_multipole_of_pair multipole = lowest_multipole_of_spins(j_hi, p_hi, j_lo, p_lo, true);
    const double L = multipole.order;
    link.group = -1;
    link.median = 0;
    link.rul_log10 = infinity;
    link.nu = 0;
    link.y_lower = -infinity;
    if (!(L >= 1)) {
        link.data = false;
        link.sigma = fallback_sigma_log10;
        return;
    }
    link.data = true;
    gamma_multipolarity m;
    if (multipolarity_of(static_cast<int>(L), multipole.electric, m)) {
        const strength_group& group = strength_for(m, mass_number);
        link.sigma = group.sigma_log10;
        link.median = group.median_log10_wu;
        link.rul_log10 = std::log10(group.rul_wu);
        link.group = static_cast<int>(m);
    } else {
        // Beyond order 4 no strength is measured: 1 W.u. with the spread of the order-4 group of
        // the same kind, no limit, no median to draw.
        multipolarity_of(4, multipole.electric, m);
        link.sigma = strength_for(m, mass_number).sigma_log10;
    }
    link.weisskopf = weisskopf.rate(link.energy, L, multipole.electric);
    link.unit = link.weisskopf / k_hindrance(k_hi, k_lo, L, f_nu);
    if (!std::isnan(k_hi) && !std::isnan(k_lo)) {
        const double nu = std::fabs(k_hi - k_lo) - L;
        if (nu > 0 && f_nu > 0) {
            link.nu = nu;
            link.y_lower = -std::log10(f_nu);
        }
    }
}

// The draw of an estimated link from the measured strengths of its group (a `data` link), or,
// for a pair no photon connects by the rule of physics, around the run's estimate.
sampled_link estimated_link(const decay_network& central, int i, int j, double cap, weisskopf_estimator& weisskopf) {
    sampled_link link;
    link.cap = cap;
    link.energy = (central.e_level(i) - central.e_level(j)) / 1000.0;
    const estimate_settings& e = central.estimates;
    shape_link(link, central.a, central.j_level(i), central.p_level(i), central.j_level(j), central.p_level(j),
               e.k_of(i), e.k_of(j), e.hindrance_base, weisskopf);
    return link;
}

// The levels whose spin and parity the samples draw: RIPL-3 chose them from ENSDF's list (flag c)
// or drew them from a spin distribution (flag n), and the structure file does not pin them.
void plan_spin_draws(const decay_network& central, sampling_plan& plan) {
    const int n = plan.levels;
    for (int i = 1; i <= n && static_cast<std::size_t>(i) < central.spin_flag.size(); ++i) {
        const std::size_t ii = static_cast<std::size_t>(i);
        if (central.estimates.spin_pinned_at(i)) continue;
        const double k = central.estimates.k_of(i);
        sampling_plan::uncertain_level u;
        u.level = i;
        u.alternatives = spin_alternatives(central.spin_flag[ii], central.spin_jpi[ii], central.j_level(i),
                                           central.p_level(i), central.a, std::isnan(k) ? 0.0 : k);
        if (u.alternatives.size() < 2) continue;
        double sum = 0;
        for (const jpi_alternative& a : u.alternatives) u.cumulative.push_back(sum += a.probability);
        plan.uncertain.push_back(std::move(u));
    }
}

// The spins and parities of sample `index`: the central ones, the uncertain levels' drawn.
void draw_spins(const sampling_plan& plan, std::uint64_t index, std::vector<double>& j, std::vector<double>& parity) {
    j = plan.j;
    parity = plan.parity;
    for (const sampling_plan::uncertain_level& u : plan.uncertain) {
        const double x = plan.rng.uniforms(index, static_cast<std::uint32_t>(u.level), spin_draw)[0];
        std::size_t a = 0;
        while (a + 1 < u.cumulative.size() && !(x < u.cumulative[a])) ++a;
        j[static_cast<std::size_t>(u.level)] = u.alternatives[a].j;
        parity[static_cast<std::size_t>(u.level)] = u.alternatives[a].parity;
    }
}

// The K of sample `index`: given ones stay; a level whose K the sample draws takes each value
// K <= J (of the kind of J) with equal probability: without a band assignment no band head is
// preferred.
void draw_k(const sampling_plan& plan, std::uint64_t index, const std::vector<double>& j, std::vector<double>& k) {
    k = plan.k;
    for (std::size_t i = 1; i < plan.k_drawn.size(); ++i) {
        if (plan.k_drawn[i] == 0) continue;
        const double lowest = std::fmod(j[i], 1.0);
        const double count = std::floor(j[i] - lowest) + 1;
        const double x = plan.rng.uniforms(index, static_cast<std::uint32_t>(i), k_draw)[0];
        k[i] = lowest + std::fmin(std::floor(x * count), count - 1);
    }
}

}  // namespace

double median_sigma_log10(const std::vector<strength_group>& table, gamma_multipolarity m, int mass_number) {
    const strength_group* own = nullptr;
    int pooled = 0;
    for (const strength_group& g : table) {
        if (g.multipolarity != m) continue;
        pooled += g.transitions;
        if (mass_number >= g.a_min && mass_number <= g.a_max) own = &g;
    }
    if (own == nullptr) return 0;
    // A group of too few transitions took the median and spread of its multipolarity over all
    // mass regions: its median rests on all of them.
    const int count = own->transitions >= min_group_transitions ? own->transitions : pooled;
    if (count <= 0) return own->sigma_log10;  // a median of nothing is known no better than one transition
    // The sample median of N normal values scatters with sigma sqrt(pi / (2 N)) (its asymptotic
    // variance pi sigma^2 / (2 N)).
    constexpr double half_pi = 1.5707963267948966;
    return own->sigma_log10 * std::sqrt(half_pi / static_cast<double>(count));
}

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
    for (gamma_multipolarity m : all_multipolarities)
        plan->median_sigma[static_cast<std::size_t>(m)] = median_sigma_log10(shipped_strengths(), m, central.a);
    plan->mass_number = central.a;
    plan->lambda_cut = central.lambda_cut;
    plan->f_nu = central.estimates.hindrance_base;
    plan->j.assign(static_cast<std::size_t>(n) + 1, 0.0);
    plan->parity.assign(static_cast<std::size_t>(n) + 1, 0.0);
    plan->k.assign(static_cast<std::size_t>(n) + 1, NAN);
    for (int i = 1; i <= n; ++i) {
        plan->j[static_cast<std::size_t>(i)] = central.j_level(i);
        plan->parity[static_cast<std::size_t>(i)] = central.p_level(i);
        plan->k[static_cast<std::size_t>(i)] = central.estimates.k_of(i);
    }
    plan_spin_draws(central, *plan);
    std::vector<char> spin_drawn(static_cast<std::size_t>(n) + 1, 0);
    for (const sampling_plan::uncertain_level& u : plan->uncertain) spin_drawn[static_cast<std::size_t>(u.level)] = 1;
    const bool deformed = nucleus_deformed(central) && plan->f_nu > 0;
    plan->k_drawn.assign(static_cast<std::size_t>(n) + 1, 0);
    weisskopf_estimator weisskopf(central.a);
    const bool have_provenance = central.gamma_provenance.rows() == n && n > 0;
    for (int i = 2; i <= n; ++i) {
        const bool given = static_cast<std::size_t>(i) < central.half_life_given.size() &&
                           central.half_life_given[static_cast<std::size_t>(i)];
        sampled_row row;
        row.level = i;
        row.half_life_given = given;
        row.first_link = plan->links.size();
        row.replaced.assign(static_cast<std::size_t>(n) + 1, 0);
        const double cap = unseen_cap(central, i, central.estimates.unseen_cap);
        for (int j = i - 1; j >= 1; --j) {
            const link_provenance p = have_provenance ? central.gamma_provenance(i, j) : link_provenance::zero;
            bool completed = p == link_provenance::estimated || p == link_provenance::chosen;
            const double wk = central.lambda_transition_wk(i, j);
            // A pair the run's policy gives no photon (equal spins under the specified policy) while
            // one photon connects it: the data's band holds its transition all the same. A pair with
            // a level whose spin is drawn may have a photon in a sample if not in the central network.
            const bool spins_drawn =
                spin_drawn[static_cast<std::size_t>(i)] != 0 || spin_drawn[static_cast<std::size_t>(j)] != 0;
            const bool photon = spins_drawn || lowest_multipole(central, i, j, true).order >= 1;
            const bool policy_none = !(wk > 0) && (spins_drawn || lowest_multipole(central, i, j).order == 0);
            const bool left_out =
                photon && policy_none && p == link_provenance::zero && central.lambda_transition(i, j) == 0;
            completed = completed || left_out;
            row.replaced[static_cast<std::size_t>(j)] = completed ? 1 : 0;
            // A link is drawn when its estimate enters the network: as the gamma the completion
            // filled in, or as a term of the half-life the completion gave its level.
            if (!(wk > 0 || (photon && policy_none)) || !std::isfinite(wk) || (!completed && given)) continue;
            sampled_link link;
            const auto chosen = central.estimates.chosen.find({i, j});
            if (chosen != central.estimates.chosen.end()) {
                if (!(chosen->second.uncertainty_factor > 1)) continue;  // taken as exact
                link.sigma = std::log10(chosen->second.uncertainty_factor);
            } else {
                // The cap holds a gamma the scheme did not list; a gamma it lists is measured.
                link = estimated_link(central, i, j, completed ? cap : infinity, weisskopf);
                link.spin_drawn = spins_drawn;
                // Where the nucleus is deformed and the K of a level is not given, the link may be
                // K-forbidden: a sample draws that K.
                link.k_drawn =
                    deformed && (std::isnan(central.estimates.k_of(i)) || std::isnan(central.estimates.k_of(j)));
                if (link.k_drawn)
                    for (int level : {i, j})
                        if (std::isnan(central.estimates.k_of(level)))
                            plan->k_drawn[static_cast<std::size_t>(level)] = 1;
            }
            link.central = wk;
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

std::vector<double> draw_group_medians(const sampling_plan& plan, std::uint64_t index) {
    std::vector<double> d(plan.median_sigma.size(), 0.0);
    for (std::size_t g = 0; g < d.size(); ++g) {
        if (!(plan.median_sigma[g] > 0)) continue;
        const std::array<double, 2> u = plan.rng.uniforms(index, static_cast<std::uint32_t>(g), median_draw);
        d[g] = plan.median_sigma[g] * normal_quantile(u[0]);
    }
    return d;
}

namespace {

// The rates of the sampled links of sample `index`, with the spins and parities it drew (1..n).
std::vector<double> draw_sample(const sampling_plan& plan, std::uint64_t index, std::vector<double>& j,
                                std::vector<double>& parity) {
    std::vector<double> rates(plan.links.size(), 0.0);
    const std::vector<double> medians = draw_group_medians(plan, index);
    draw_spins(plan, index, j, parity);
    std::vector<double> k;
    draw_k(plan, index, j, k);
    std::unique_ptr<weisskopf_estimator> weisskopf;
    sampled_link shaped;
    for (std::size_t n = 0; n < plan.links.size(); ++n) {
        const sampled_link* link = &plan.links[n];
        if (link->spin_drawn || link->k_drawn) {
            // The link as this sample's spins, parities and K make it.
            shaped = *link;
            const auto hi = static_cast<std::size_t>(link->from), lo = static_cast<std::size_t>(link->to);
            if (link->spin_drawn) {
                if (!weisskopf) weisskopf = std::make_unique<weisskopf_estimator>(plan.mass_number);
                shape_link(shaped, plan.mass_number, j[hi], parity[hi], j[lo], parity[lo], k[hi], k[lo], plan.f_nu,
                           *weisskopf);
            } else if (shaped.data) {
                const double L = lowest_multipole_of_spins(j[hi], parity[hi], j[lo], parity[lo], true).order;
                const double nu = std::fabs(k[hi] - k[lo]) - L;
                shaped.nu = nu > 0 ? nu : 0;
                shaped.y_lower = nu > 0 ? -std::log10(plan.f_nu) : -infinity;
                shaped.unit = shaped.weisskopf / k_hindrance(k[hi], k[lo], L, plan.f_nu);
            }
            link = &shaped;
        }
        // Spins between which no photon passes (0 -> 0): the sample has no such gamma.
        if (link->spin_drawn && !link->data) continue;
        const std::array<double, 2> u = plan.rng.uniforms(index, link->stream, 0);
        if (!link->data) {
            rates[n] = std::pow(10.0, truncated_normal(u[0], link->sigma, -infinity, infinity)) * link->central;
            continue;
        }
        const double centre = link->group >= 0 ? link->median + medians[static_cast<std::size_t>(link->group)] : 0.0;
        const double hindrance =
            link->nu > 0 ? link->nu * truncated_normal(u[1], hindrance_sigma_log10, link->y_lower, infinity) : 0.0;
        // The strength stays at or below the recommended upper limit; the rate at or below the cap.
        double upper = link->rul_log10 - centre;
        if (std::isfinite(link->cap)) upper = std::fmin(upper, std::log10(link->cap / link->unit) - centre + hindrance);
        double z = truncated_normal(u[0], link->sigma, -infinity, upper);
        // A window far out in the tail, whose probability is below what a double holds: the
        // draws of such a window crowd at its end.
        if (!std::isfinite(z)) z = upper;
        rates[n] = std::pow(10.0, centre + z - hindrance) * link->unit;
    }
    return rates;
}

// The decay constant of a row as the completion forms it (estimate_missing_half_lives) with the
// sampled rates: the given one, or the sum of the estimates in ascending order. `wk` gets the
// row's estimates.
double row_lambda(const sampling_plan& plan, const sampled_row& row, const std::vector<double>& rates,
                  std::vector<double>& wk) {
    wk = row.wk;
    for (std::size_t k = row.first_link; k < row.end_link; ++k)
        wk[static_cast<std::size_t>(plan.links[k].to)] = rates[k];
    if (row.half_life_given) return row.lambda;
    double sum = 0.0;
    for (int j = 1; j <= plan.levels; ++j) sum = sum + wk[static_cast<std::size_t>(j)];
    return sum;
}

}  // namespace

std::vector<double> draw_link_rates(const sampling_plan& plan, std::uint64_t index) {
    std::vector<double> j, parity;
    return draw_sample(plan, index, j, parity);
}

std::size_t spin_drawn_level_count(const sampling_plan& plan) { return plan.uncertain.size(); }

std::size_t k_drawn_level_count(const sampling_plan& plan) {
    std::size_t count = 0;
    for (char drawn : plan.k_drawn) count += drawn != 0 ? 1 : 0;
    return count;
}

void count_class_changes(const sampling_plan& plan, const decay_network& sample, std::vector<std::size_t>& counts) {
    counts.resize(static_cast<std::size_t>(plan.levels) + 1, 0);
    for (const sampled_row& row : plan.rows) {
        if (row.half_life_given) continue;
        // The decay constant apply_link_rates gave the level in this sample.
        const double lambda = sample.lambda(row.level);
        const signed char central = plan.classes[static_cast<std::size_t>(row.level)];
        const signed char drawn = lambda < plan.lambda_cut ? 1 : lambda >= plan.lambda_cut ? -1 : 0;
        if (drawn != central) ++counts[static_cast<std::size_t>(row.level)];
    }
}

std::vector<std::pair<int, std::size_t>> class_change_list(const std::vector<std::size_t>& counts) {
    std::vector<std::pair<int, std::size_t>> changes;
    for (std::size_t i = 1; i < counts.size(); ++i)
        if (counts[i] > 0) changes.emplace_back(static_cast<int>(i), counts[i]);
    return changes;
}

std::vector<double> draw_link_factors(const sampling_plan& plan, std::uint64_t index) {
    std::vector<double> factors = draw_link_rates(plan, index);
    for (std::size_t k = 0; k < factors.size(); ++k) factors[k] /= plan.links[k].central;
    return factors;
}

void apply_link_factors(const sampling_plan& plan, const std::vector<double>& factors, decay_network& sample) {
    std::vector<double> rates(plan.links.size());
    for (std::size_t k = 0; k < rates.size(); ++k) rates[k] = factors[k] * plan.links[k].central;
    apply_link_rates(plan, rates, sample);
}

void apply_link_rates(const sampling_plan& plan, const std::vector<double>& rates, decay_network& sample) {
    sample.revise();  // its rates move: nothing worked out for the values it had applies
    const int n = plan.levels, channels = plan.channels;
    sample.level_class = plan.classes;
    // The central spins; draw_network sets the drawn ones after.
    for (const sampling_plan::uncertain_level& u : plan.uncertain) {
        const double j = plan.j[static_cast<std::size_t>(u.level)];
        sample.j_level(u.level) = j;
        sample.p_level(u.level) = plan.parity[static_cast<std::size_t>(u.level)];
        sample.g_level(u.level) = 2 * j + 1;
    }
    std::vector<double> wk(static_cast<std::size_t>(n) + 1);
    for (const sampled_row& row : plan.rows) {
        const int i = row.level;
        const double lambda = row_lambda(plan, row, rates, wk);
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
        // A level a drawn spin leaves without any decay (a 0+ whose one photon was to a 0+) has
        // no branchings.
        for (int j = 1; j <= n; ++j) branching[j] = total > 0 ? gammas[j] / total : 0.0;
    }
}

void draw_network(const sampling_plan& plan, std::uint64_t index, decay_network& sample) {
    std::vector<double> j, parity;
    apply_link_rates(plan, draw_sample(plan, index, j, parity), sample);
    // A drawn spin is also the level's statistical weight 2J + 1 in the thermal populations.
    for (const sampling_plan::uncertain_level& u : plan.uncertain) {
        const std::size_t i = static_cast<std::size_t>(u.level);
        sample.j_level(u.level) = j[i];
        sample.p_level(u.level) = parity[i];
        sample.g_level(u.level) = 2 * j[i] + 1;
    }
}

}  // namespace isorates
