/*
 * Follows a nucleus's populations along a temperature trajectory in four ways and compares them.
 * The first is the full rate equations over every level plus a decayed component. The second and
 * third are the long-lived species, driven by two-step or all-paths effective rates taken from a
 * kT grid. The fourth is a single species whose decay is the Boltzmann-weighted mean.
 * follow_trajectory checks and extends the output times, runs each integration over the same grid,
 * and trims the results back to the asked points. It then splits them into descriptions, finds
 * freeze-out and running differences, and looks for the first short-lived level out of steady
 * state; trajectory_verdict turns that result into one sentence.
 */
#include "trajectory/trajectory.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "rates/rates_at_kt.hpp"
#include "rates/rate_workspace.hpp"
#include "rates/thermal_excitation.hpp"
#include "textio/printf_text.hpp"
#include "textio/run_outcome.hpp"

namespace isorates {

namespace {

// kT in keV: the trajectory's T9 at time t scaled by kev_per_t9.
double kt_at(const trajectory& path, double t) { return kev_per_t9 * path.t9_at(t); }

// Boltzmann weights g exp(-(E - E_lowest) / kT) of the levels 1..n, normalised to 1 over them.
std::vector<double> boltzmann(const decay_network& network, double kt) {
    // Energies are taken relative to the lowest level, so every exponent is at most zero and
    // nothing overflows at small kT. For example, at kT = 10 keV a level 100 keV up with g = 3
    // weighs 3 e^-10 before normalising.
    const int n = network.number_levels;
    double lowest = network.e_level(1);
    for (int i = 2; i <= n; ++i) lowest = std::min(lowest, network.e_level(i));
    std::vector<double> w(static_cast<std::size_t>(n));
    double sum = 0;
    for (int i = 1; i <= n; ++i) {
        w[static_cast<std::size_t>(i - 1)] = network.g_level(i) * std::exp(-(network.e_level(i) - lowest) / kt);
        sum += w[static_cast<std::size_t>(i - 1)];
    }
    // Normalised over all n levels, so the weights of any subset (the long-lived ones, say) give
    // that subset's share of the nuclei.
    for (double& x : w) x /= sum;
    return w;
}

// Levels and reaction types are both counted from 1; the total is the sum of every channel's decay
// constant.
double total_decay(const decay_network& network, int level) {
    double d = 0;
    for (int c = 1; c <= network.number_reaction_types; ++c) d += network.lambda_decay(level, c);
    return d;
}

// The full rate equations: levels 1..n at indices 0..n-1, what has decayed at n.
class full_equations {
public:
    // rates_ is sized once here and reused by every fill: fill overwrites its kT, so one object
    // serves one integration at a time.
    explicit full_equations(const decay_network& network) : network_(network) {
        size_rates(network, rates_, false);
        rates_.store_every_excitation_row = true;
    }
    // m (row-major, (n + 1) x (n + 1)) at kT: column i holds where level i goes.
    void fill(double kt, std::vector<double>& m) {
        const int n = network_.number_levels;
        const std::size_t size = static_cast<std::size_t>(n) + 1;
        // fill only adds the nonzero links, so entries from the previous time would otherwise
        // survive; this also keeps rate_matrix_at's promise that every entry is written.
        std::fill(m.begin(), m.end(), 0.0);
        rates_.kt = kt;
        // The thermal excitation rates are recomputed for each new kT; ode_data in linear_ode
        // caches the matrix per time, so this runs once per distinct time CVODE asks for.
        compute_thermal_excitation(network_, rates_, workspace_);
        for (int i = 1; i <= n; ++i) {
            const std::size_t col = static_cast<std::size_t>(i - 1);
            double out = 0;
            for (int j = 1; j <= n; ++j) {
                if (j == i) continue;
                // gamma decay i -> j (the scheme's links), thermal excitation i -> j > i
                double r = network_.lambda_transition(i, j);
                // Excitation is added only towards higher-numbered levels; gamma links come from
                // lambda_transition in either direction.
                if (j > i) r += rates_.lambda_kt(i, j);
                if (r != 0) {
                    // Column i is the source and row j the destination, matching linear_ode's
                    // convention that M(j, i) is the rate from i to j.
                    m[static_cast<std::size_t>(j - 1) * size + col] += r;
                    out += r;
                }
            }
            const double d = total_decay(network_, i);
            // Row n is the decayed component; its column stays zero, so nothing ever leaves it.
            m[static_cast<std::size_t>(n) * size + col] = d;
            // The diagonal is minus the total outflow, so every column sums to zero. For example,
            // outflow 3/s and decay 2/s give a diagonal of -5 and a column sum of 3 + 2 - 5 = 0.
            // The right-hand side in linear_ode ignores the diagonal; the Jacobian uses it.
            m[col * size + col] = -(out + d);
        }
    }

private:
    const decay_network& network_;
    rates_at_kt rates_;
    rate_workspace workspace_;
};

// The effective rates between the long-lived levels at one kT: transition (from k to l, m x m,
// row-major) and total decay of each, by the two-step and the all-paths method.
struct species_rates {
    std::vector<double> two_step_transition, two_step_decay, all_paths_transition, all_paths_decay;
};

// Caches effective rates at kT grid nodes, computed lazily the first time a node is needed.
// Between two nodes, at() blends them, so a whole trajectory costs about as many full rate
// computations as grid cells it crosses.
class species_table {
public:
    species_table(const decay_network& network, const std::vector<int>& long_lived)
        : network_(network), long_lived_(long_lived) {
        size_rates(network, rates_, true);
    }
    // The rates at kT, interpolated on the grid kT = 1..1000 keV as described in the header.
    species_rates at(double kt) {
        // Outside (0, 1000] keV (NaN included, since the test fails) the rates are computed
        // exactly and not cached.
        if (!(kt > 0 && kt <= 1000.0)) return compute(kt);
        double kt_a = 0, kt_b = 0;  // the neighbouring nodes, kt_a >= kt > kt_b
        const species_rates* a = nullptr;
        const species_rates* b = nullptr;
        if (kt >= 1.0) {
            // Example: kT = 12.3 gives k0 = 12, so node a is at 13 keV and node b at 12 keV. The
            // cap at 999 keeps kT = 1000 on the pair 1000/999 with f = 0.
            const int k0 = std::min(static_cast<int>(std::floor(kt)), 999);
            kt_a = k0 + 1;
            kt_b = k0;
            a = &node(nodes_, k0 + 1, kt_a);
            b = &node(nodes_, k0, kt_b);
        } else {
            // Below 1 keV the nodes step by a factor 2^(1/8). Example: kT = 0.3 gives -8 log2(0.3)
            // = 13.9, so j = 13, with node a at 0.324 keV and node b at 0.297 keV.
            const int j = static_cast<int>(std::floor(-8.0 * std::log2(kt)));
            kt_a = std::exp2(-j / 8.0);
            kt_b = std::exp2(-(j + 1) / 8.0);
            a = &node(low_nodes_, j, kt_a);
            b = &node(low_nodes_, j + 1, kt_b);
        }
        // the share of the way from node a to node b in 1 / kT
        const double f = (1.0 / kt - 1.0 / kt_a) / (1.0 / kt_b - 1.0 / kt_a);
        species_rates r;
        r.two_step_transition = blend(a->two_step_transition, b->two_step_transition, f);
        r.two_step_decay = blend(a->two_step_decay, b->two_step_decay, f);
        r.all_paths_transition = blend(a->all_paths_transition, b->all_paths_transition, f);
        r.all_paths_decay = blend(a->all_paths_decay, b->all_paths_decay, f);
        return r;
    }

private:
    // Where both node values are positive, log r is interpolated linearly in 1/kT, which
    // reproduces a rate of the form C exp(-E/kT) exactly between the nodes. Where either value is
    // zero or negative, plain linear interpolation applies.
    static std::vector<double> blend(const std::vector<double>& a, const std::vector<double>& b, double f) {
        std::vector<double> r(a.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            r[i] = a[i] > 0 && b[i] > 0 ? std::exp(std::log(a[i]) + f * (std::log(b[i]) - std::log(a[i])))
                                        : a[i] + f * (b[i] - a[i]);
        return r;
    }
    // A std::map keeps references valid when later keys are inserted, so the pointer to node a
    // taken in at() survives the insertion of node b.
    const species_rates& node(std::map<int, species_rates>& nodes, int key, double kt) {
        auto it = nodes.find(key);
        if (it == nodes.end()) it = nodes.emplace(key, compute(kt)).first;
        return it->second;
    }
    // transition[k * m + l] is from long-lived level k to level l (row-major by source, diagonal
    // zero); each decay entry sums the level's effective decay over all reaction types.
    species_rates compute(double kt) {
        rates_.kt = kt;
        compute_rates(network_, rates_, workspace_);
        const std::size_t m = long_lived_.size();
        species_rates r;
        r.two_step_transition.assign(m * m, 0.0);
        r.all_paths_transition.assign(m * m, 0.0);
        r.two_step_decay.assign(m, 0.0);
        r.all_paths_decay.assign(m, 0.0);
        for (std::size_t k = 0; k < m; ++k) {
            const int from = long_lived_[k];
            for (std::size_t l = 0; l < m; ++l) {
                if (l == k) continue;
                const int to = long_lived_[l];
                r.two_step_transition[k * m + l] = rates_.lambda_transition_effective(from, to);
                r.all_paths_transition[k * m + l] = rates_.all_paths.lambda_transition_effective(from, to);
            }
            for (int c = 1; c <= network_.number_reaction_types; ++c) {
                r.two_step_decay[k] += rates_.lambda_decay_effective(from, c);
                r.all_paths_decay[k] += rates_.all_paths.lambda_decay_effective(from, c);
            }
        }
        return r;
    }
    const decay_network& network_;
    const std::vector<int>& long_lived_;
    rates_at_kt rates_;
    rate_workspace workspace_;
    std::map<int, species_rates> nodes_;      // kT = key keV
    std::map<int, species_rates> low_nodes_;  // kT = 2^(-key / 8) keV
};

// The long-lived species' matrix ((m + 1) x (m + 1), decayed last) from effective rates.
void fill_species(const std::vector<double>& transition, const std::vector<double>& decay, std::size_t m,
                  std::vector<double>& out) {
    // Same layout as full_equations::fill: column k is the source, row m is the decayed component,
    // and the diagonal is minus the outflow, so each column sums to zero.
    const std::size_t size = m + 1;
    std::fill(out.begin(), out.end(), 0.0);
    for (std::size_t k = 0; k < m; ++k) {
        double total = 0;
        for (std::size_t l = 0; l < m; ++l) {
            if (l == k) continue;
            const double r = transition[k * m + l];
            out[l * size + k] += r;
            total += r;
        }
        out[m * size + k] = decay[k];
        out[k * size + k] = -(total + decay[k]);
    }
}

// Without an isomer the default freeze_out is returned. Otherwise the isomer/ground ratio is
// tested at each point against its Boltzmann equilibrium, g_i/g_g exp(-(E_i - E_g)/kT). It counts
// as following while it stays within freeze_factor of equilibrium on either side.
freeze_out find_freeze_out(const decay_network& network, const trajectory_result& r, const trajectory_description& d) {
    freeze_out f;
    if (r.isomer == 0) return f;
    const std::size_t g =
        static_cast<std::size_t>(std::find(r.long_lived.begin(), r.long_lived.end(), r.ground) - r.long_lived.begin());
    const std::size_t i =
        static_cast<std::size_t>(std::find(r.long_lived.begin(), r.long_lived.end(), r.isomer) - r.long_lived.begin());
    const std::size_t last = r.time.size() - 1;
    // The ratio at the last point, whether or not it froze.
    f.final_ratio = d.long_lived[last][i] / d.long_lived[last][g];
    bool following_at_end = false;
    for (std::size_t p = 0; p <= last; ++p) {
        const double kt = kev_per_t9 * r.t9[p];
        const double equilibrium = network.g_level(r.isomer) / network.g_level(r.ground) *
                                   std::exp(-(network.e_level(r.isomer) - network.e_level(r.ground)) / kt);
        const double ratio = d.long_lived[p][i] / d.long_lived[p][g];
        const bool follows = ratio <= freeze_factor * equilibrium && ratio >= equilibrium / freeze_factor;
        // time and t9 end at the last point that followed; a later return to equilibrium moves
        // them on.
        if (follows) {
            f.ever_followed = true;
            f.time = r.time[p];
            f.t9 = r.t9[p];
        }
        following_at_end = follows;
    }
    // Frozen means it followed at some point but not at the end; a ratio that never followed is
    // not frozen.
    f.frozen = f.ever_followed && !following_at_end;
    return f;
}

// The largest relative difference of d from the full description up to each point. A network's
// species hold every nucleus that has not decayed, the thermally excited ones among them: the full
// description's short-lived population is counted with the long-lived states in proportion to
// them before comparing, and what has decayed is compared as it is.
std::vector<double> differences(const trajectory_result& r, const trajectory_description& d) {
    // A running maximum, so the values never decrease along the points; trajectory_verdict relies
    // on this to read the overall largest at the back and to find the first point beyond
    // tolerance.
    std::vector<double> largest(r.time.size(), 0.0);
    double so_far = 0;
    auto compare = [&](double full, double other) {
        // Full values at or below compared_population_floor are skipped, so near-empty components
        // cannot produce huge relative differences.
        if (std::abs(full) > compared_population_floor)
            so_far = std::max(so_far, std::abs(other - full) / std::abs(full));
    };
    for (std::size_t p = 0; p < r.time.size(); ++p) {
        double in_long_lived = 0;
        for (double y : r.full.long_lived[p]) in_long_lived += y;
        // Example: long-lived states holding 0.9 with 0.1 excited give scale 1.111, so the
        // long-lived states sum to 1.0, as the species' populations do.
        const double scale = in_long_lived > 0 ? (in_long_lived + r.full.excited[p]) / in_long_lived : 1.0;
        for (std::size_t k = 0; k < r.long_lived.size(); ++k)
            compare(r.full.long_lived[p][k] * scale, d.long_lived[p][k]);
        compare(r.full.decayed[p], d.decayed[p]);
        largest[p] = so_far;
    }
    return largest;
}

// y's last component is taken as the decayed one. Indices from excited_from up to excited_to that
// are not long-lived are summed as excited; the species calls pass 0, 0, so their excited values
// are all zero.
trajectory_description split(const std::string& name, const std::vector<std::vector<double>>& y,
                             const std::vector<int>& index_of_long_lived, int excited_from, int excited_to) {
    trajectory_description d;
    d.name = name;
    for (const std::vector<double>& point : y) {
        std::vector<double> ll;
        for (int k : index_of_long_lived) ll.push_back(point[static_cast<std::size_t>(k)]);
        d.long_lived.push_back(ll);
        double excited = 0;
        for (int k = excited_from; k < excited_to; ++k)
            if (std::find(index_of_long_lived.begin(), index_of_long_lived.end(), k) == index_of_long_lived.end())
                excited += point[static_cast<std::size_t>(k)];
        d.excited.push_back(excited);
        d.decayed.push_back(point.back());
    }
    return d;
}

}  // namespace

trajectory_result follow_trajectory(const decay_network& network, const trajectory& path,
                                    const trajectory_options& options) {
    // The ground state must be the lowest level and long-lived. The isomer is the first long-lived
    // level other than it, in the order classify_levels gives.
    const level_classes classes = classify_levels(network);
    trajectory_result r;
    r.long_lived = classes.long_lived;
    r.suffice_tolerance = options.suffice_tolerance;
    const int n = network.number_levels;
    const std::string what = "trajectory " + path.source;
    if (r.long_lived.empty())
        throw run_failed(what + ": the network has no long-lived level (decay constant below ln 2 / time cut)");
    int lowest = 1;
    for (int i = 2; i <= n; ++i)
        if (network.e_level(i) < network.e_level(lowest)) lowest = i;
    if (!is_long_lived(network, lowest))
        throw run_failed(
            printf_text("%s: the lowest level (%d) is short-lived at the time cut of %g s; the long-lived "
                        "species need the ground state among them: raise the time cut",
                        what.c_str(), lowest, network.time_cut));
    r.ground = lowest;
    for (int level : r.long_lived)
        if (level != r.ground) {
            r.isomer = level;
            break;
        }

    // Output points.
    const std::vector<double>& asked = options.output_times.empty() ? path.time : options.output_times;
    const double start = path.time.front(), end = path.time.back();
    for (std::size_t k = 0; k < asked.size(); ++k) {
        // Each time must lie within the trajectory and exceed the one before it; a NaN fails both
        // comparisons and is rejected.
        if (!(asked[k] >= start && asked[k] <= end) || (k > 0 && !(asked[k] > asked[k - 1])))
            throw run_failed(printf_text("%s: output time %.17g s is outside %.17g..%.17g s or does not increase",
                                         what.c_str(), asked[k], start, end));
    }
    std::vector<double> times = asked;
    // The integration runs from the first point to the last whatever is asked for.
    const bool starts_at_start = times.front() == start;
    // Example: asked {2, 5} on a path from 0 to 10 gives times {0, 2, 5, 10}; the flags let keep()
    // drop the added ends later (first = 1, count = 2).
    if (!starts_at_start) times.insert(times.begin(), start);
    const bool ends_at_end = times.back() == end;
    if (!ends_at_end) times.push_back(end);

    const double kt0 = kt_at(path, start);
    // The start's Boltzmann weights serve the thermal start of both the full and the species
    // equations.
    const std::vector<double> w0 = boltzmann(network, kt0);

    // (1) full
    full_equations full(network);
    std::vector<double> y0(static_cast<std::size_t>(n) + 1, 0.0);
    // The decayed component starts at zero in either case.
    if (options.start == trajectory_start::ground)
        y0[static_cast<std::size_t>(r.ground - 1)] = 1.0;
    else
        std::copy(w0.begin(), w0.end(), y0.begin());
    std::vector<std::vector<double>> full_y;
    linear_ode_statistics full_stats;
    // The populations of short-lived levels are set by their feeding within their lifetime; the
    // rounding of rates up to 1e15 /s and more leaves them uncertain far above the absolute
    // tolerance of the long-lived states, which would hold the steps to nanoseconds for nothing.
    linear_ode_settings full_settings = options.solver;
    // Only when the caller gave no per-component tolerances: short-lived levels get
    // short_lived_absolute_tolerance, while long-lived levels and the decayed component keep
    // absolute_tolerance.
    if (full_settings.absolute_tolerances.empty()) {
        full_settings.absolute_tolerances.assign(static_cast<std::size_t>(n) + 1, full_settings.absolute_tolerance);
        for (int i = 1; i <= n; ++i)
            if (!is_long_lived(network, i))
                full_settings.absolute_tolerances[static_cast<std::size_t>(i - 1)] = short_lived_absolute_tolerance;
    }
    // With species_only the full equations are skipped and full_y stays empty.
    if (!options.species_only)
        full_stats = integrate_linear_ode(
            n + 1, [&](double t, std::vector<double>& m) { full.fill(kt_at(path, t), m); }, y0, times, end, full_y,
            full_settings, what + " (every level)");

    // (2) long-lived species, both methods
    const std::size_t m = r.long_lived.size();
    species_table table(network, r.long_lived);
    std::vector<double> s0(m + 1, 0.0);
    {
        double sum = 0;
        for (std::size_t k = 0; k < m; ++k) {
            const int level = r.long_lived[k];
            s0[k] = options.start == trajectory_start::ground ? (level == r.ground ? 1.0 : 0.0)
                                                              : w0[static_cast<std::size_t>(level - 1)];
            sum += s0[k];
        }
        // Normalised over the long-lived species, so a thermal start totals 1 even though the
        // long-lived levels hold only part of w0. For example, 0.6 and 0.3 become 0.667 and 0.333.
        for (std::size_t k = 0; k < m; ++k) s0[k] /= sum;
    }
    std::vector<std::vector<double>> two_y, all_y;
    // A handful of species cost nothing: they are integrated a thousand times tighter than the
    // full equations, so that their difference from the full ones is the full equations' alone.
    linear_ode_settings species_settings = options.solver;
    // Only the relative tolerance is tightened; the absolute one is the caller's.
    species_settings.relative_tolerance = options.solver.relative_tolerance * 1e-3;
    // The species of one method: its effective transition and decay rates, interpolated in kT.
    using method_rates = std::vector<double> species_rates::*;
    // The pointers to members pick one method's vectors out of the same table, so the two
    // integrations share its cached nodes.
    auto integrate_species = [&](method_rates transition, method_rates decay, const std::string& method,
                                 std::vector<std::vector<double>>& y) {
        return integrate_linear_ode(
            static_cast<int>(m + 1),
            [&](double t, std::vector<double>& out) {
                const species_rates s = table.at(kt_at(path, t));
                fill_species(s.*transition, s.*decay, m, out);
            },
            s0, times, end, y, species_settings, what + " (" + method + " species)");
    };
    const linear_ode_statistics two_stats =
        integrate_species(&species_rates::two_step_transition, &species_rates::two_step_decay, "two-step", two_y);
    const linear_ode_statistics all_stats =
        integrate_species(&species_rates::all_paths_transition, &species_rates::all_paths_decay, "all-paths", all_y);

    // (3) one species in thermal equilibrium: what remains, and what has decayed
    std::vector<std::vector<double>> one_y;
    // Only the species are integrated, and the result holds the single end point; find_freeze_out
    // then sees r.time with one entry, index 0.
    if (options.species_only) {
        // The long-lived species alone, at the last point (the band of the final ratio).
        std::vector<int> species_index;
        for (std::size_t k = 0; k < m; ++k) species_index.push_back(static_cast<int>(k));
        r.time = {end};
        r.t9 = {path.t9_at(end)};
        r.two_step = split("two_step", {two_y.back()}, species_index, 0, 0);
        r.all_paths = split("all_paths", {all_y.back()}, species_index, 0, 0);
        for (trajectory_description* d : {&r.two_step, &r.all_paths}) d->freeze = find_freeze_out(network, r, *d);
        return r;
    }
    // Two components, remaining and decayed. Row-major {-rate, 0, rate, 0} moves the remaining
    // nuclei to decayed at the Boltzmann-weighted mean of every level's total decay at that time.
    const linear_ode_statistics one_stats = integrate_linear_ode(
        2,
        [&](double t, std::vector<double>& out) {
            const std::vector<double> w = boltzmann(network, kt_at(path, t));
            double rate = 0;
            for (int i = 1; i <= n; ++i) rate += w[static_cast<std::size_t>(i - 1)] * total_decay(network, i);
            out = {-rate, 0.0, rate, 0.0};
        },
        {1.0, 0.0}, times, end, one_y, species_settings, what + " (thermal equilibrium)");

    // Keep only the points asked for.
    const std::size_t first = starts_at_start ? 0 : 1;
    const std::size_t count = asked.size();
    // Cuts every solution to the asked points, so index p now matches asked[p] in all four.
    auto keep = [&](std::vector<std::vector<double>>& v) {
        v = std::vector<std::vector<double>>(v.begin() + static_cast<std::ptrdiff_t>(first),
                                             v.begin() + static_cast<std::ptrdiff_t>(first + count));
    };
    keep(full_y);
    keep(two_y);
    keep(all_y);
    keep(one_y);
    r.time = asked;
    for (double t : asked) {
        r.t9.push_back(path.t9_at(t));
        // upper_bound gives the first trajectory point after t. When t equals the last point, k is
        // the size and the last density is taken. f is linear in time, and the density is
        // log-linear only when the trajectory asks for it and both ends are positive.
        if (!path.density.empty()) {
            // the density between points as the temperature: log-linear where both are positive
            const std::size_t k =
                static_cast<std::size_t>(std::upper_bound(path.time.begin(), path.time.end(), t) - path.time.begin());
            if (k == 0 || k >= path.time.size()) {
                r.density.push_back(k == 0 ? path.density.front() : path.density.back());
            } else {
                const double f = (t - path.time[k - 1]) / (path.time[k] - path.time[k - 1]);
                const double a = path.density[k - 1], b = path.density[k];
                r.density.push_back(path.interpolation == trajectory_interpolation::log_linear && a > 0 && b > 0
                                        ? std::exp(std::log(a) + f * (std::log(b) - std::log(a)))
                                        : a + f * (b - a));
            }
        }
    }

    std::vector<int> level_index;
    // Zero-based indices into the full solution; every level that is not long-lived counts as
    // excited.
    for (int level : r.long_lived) level_index.push_back(level - 1);
    r.full = split("full", full_y, level_index, 0, n);
    r.full.statistics = full_stats;
    r.full_levels = full_y;
    std::vector<int> species_index;
    for (std::size_t k = 0; k < m; ++k) species_index.push_back(static_cast<int>(k));
    r.two_step = split("two_step", two_y, species_index, 0, 0);
    r.two_step.statistics = two_stats;
    r.all_paths = split("all_paths", all_y, species_index, 0, 0);
    r.all_paths.statistics = all_stats;
    r.equilibrium.name = "equilibrium";
    r.equilibrium.statistics = one_stats;
    // At each point the remaining nuclei are spread over the levels by their Boltzmann weights at
    // that T9. The long-lived levels' shares go to long_lived, and whatever weight lies outside
    // them is reported as excited.
    for (std::size_t p = 0; p < count; ++p) {
        const std::vector<double> w = boltzmann(network, kev_per_t9 * r.t9[p]);
        const double remaining = one_y[p][0];
        std::vector<double> ll;
        double in_long_lived = 0;
        for (int level : r.long_lived) {
            ll.push_back(remaining * w[static_cast<std::size_t>(level - 1)]);
            in_long_lived += w[static_cast<std::size_t>(level - 1)];
        }
        r.equilibrium.long_lived.push_back(ll);
        r.equilibrium.excited.push_back(remaining * (1.0 - in_long_lived));
        r.equilibrium.decayed.push_back(one_y[p][1]);
    }

    for (trajectory_description* d : {&r.full, &r.two_step, &r.all_paths, &r.equilibrium})
        d->freeze = find_freeze_out(network, r, *d);
    // Both methods are compared with the full equations after the excited population is folded
    // into the long-lived states.
    r.largest_two_step_difference = differences(r, r.two_step);
    r.largest_all_paths_difference = differences(r, r.all_paths);

    // The first short-lived level out of its steady state, after the starting point.
    full_equations matrix(network);
    const std::size_t size = static_cast<std::size_t>(n) + 1;
    std::vector<double> mat(size * size);
    for (std::size_t p = 1; p < count && r.departed_level == 0; ++p) {
        matrix.fill(kev_per_t9 * r.t9[p], mat);
        const std::vector<double>& y = full_y[p];
        double worst = 0;
        for (int k = 1; k <= n; ++k) {
            if (!is_short_lived(network, k)) continue;
            const std::size_t row = static_cast<std::size_t>(k - 1);
            double inflow = 0;
            // j runs over the levels only; the decayed column of the matrix is zero anyway.
            for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j)
                if (j != row) inflow += mat[row * size + j] * y[j];
            const double out_rate = -mat[row * size + row];
            // A level with no outflow has no steady state to compare with.
            if (!(out_rate > 0)) continue;
            const double steady = inflow / out_rate;
            const double larger = std::max(std::abs(y[row]), std::abs(steady));
            // Levels whose population and steady value are both below departure_population_floor
            // are ignored, so rounding-level noise does not count.
            if (larger < departure_population_floor) continue;
            const double gap = std::abs(y[row] - steady);
            // Example: y = 1e-6 against a steady 1.2e-6 gives a gap of 2e-7, a sixth of the
            // larger, so the level departs if departure_fraction is below 0.167.
            if (gap > departure_fraction * larger && gap > worst) {
                worst = gap;
                r.departed_level = k;
                r.departure_time = r.time[p];
                r.departure_t9 = r.t9[p];
            }
        }
    }
    return r;
}

std::string trajectory_verdict(const decay_network& network, const trajectory_result& r) {
    // The back of each running maximum is the largest difference over the whole trajectory.
    const double all_paths = r.largest_all_paths_difference.back();
    const double two_step = r.largest_two_step_difference.back();
    std::string text;
    if (all_paths <= r.suffice_tolerance)
        text = printf_text(
            "trajectory: two species suffice: the long-lived populations by the all-paths rates stay "
            "within %.2g of the full equations (two-step rates: %.2g)",
            all_paths, two_step);
    else {
        std::size_t first = 0;
        while (r.largest_all_paths_difference[first] <= r.suffice_tolerance) ++first;
        text = printf_text(
            "trajectory: two species do not suffice: the long-lived populations by the all-paths "
            "rates depart from the full equations by up to %.2g, beyond %.2g from t = %.6g s "
            "(T9 = %.4g) (two-step rates: %.2g)",
            all_paths, r.suffice_tolerance, r.time[first], r.t9[first], two_step);
    }
    if (r.departed_level != 0) {
        const int k = r.departed_level;
        text += printf_text(
            "; level %d (%.6g keV, half-life %.3g s) fell out of its steady state at t = %.6g s "
            "(T9 = %.4g)",
            k, network.e_level(k), network.lambda(k) > 0 ? ln2 / network.lambda(k) : INFINITY, r.departure_time,
            r.departure_t9);
    } else if (all_paths > r.suffice_tolerance) {
        // Every short-lived level kept its steady state: what differs is the share of the nuclei that
        // sits in them, thermally excited, and decays as they do rather than as the long-lived states.
        std::size_t most = 0;
        // The point where the short-lived levels held the largest share of the nuclei in the full
        // equations.
        for (std::size_t p = 1; p < r.time.size(); ++p)
            if (r.full.excited[p] > r.full.excited[most]) most = p;
        text += printf_text(
            "; every short-lived level kept its steady state, but up to %.2g of the nuclei sit in "
            "them, thermally excited (at T9 = %.4g), where the species count them as long-lived",
            r.full.excited[most], r.t9[most]);
    }
    return text;
}

}  // namespace isorates
