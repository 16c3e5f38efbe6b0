#include "chart/atlas_uncertainty.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "rates/rates_at_kt.hpp"
#include "rates/rate_workspace.hpp"
#include "textio/printf_text.hpp"
#include "uncertainty/links.hpp"
#include "uncertainty/monte_carlo.hpp"
#include "uncertainty/network_sampler.hpp"
#include "uncertainty/sensitivity.hpp"

namespace isorates {

namespace {

constexpr int lowest_kt = 1, highest_kt = 1000;

// The condition of every (isomer, method) pair of one sampled network at the temperatures tried
// so far: each search of the sample asks for a few, and the pairs share them.
class sample_probe {
public:
    sample_probe(const model_state& central, const decay_network& sample, rates_at_kt& rates, rate_workspace& workspace,
                 const std::vector<int>& isomers)
        : central_(central), sample_(sample), rates_(rates), workspace_(workspace), isomers_(isomers) {}

    // Whether pair `pair` (isomer index * 2 + method, all paths = 1) is thermalized at kT.
    bool holds(int kt, std::size_t pair) {
        for (const tried& t : tried_)
            if (t.kt == kt) return t.holds[pair] != 0;
        rates_.kt = kt;
        compute_rates(sample_, rates_, workspace_);
        tried t{kt, std::vector<char>(isomers_.size() * 2, 0)};
        for (std::size_t k = 0; k < isomers_.size(); ++k) {
            if (isomers_[k] == 0) continue;
            // The registry of the tables is the central run's; the rates are the sample's.
            for (int m = 0; m < 2; ++m)
                t.holds[k * 2 + static_cast<std::size_t>(m)] = thermalized_at(central_, rates_, m == 1, isomers_[k]);
        }
        tried_.push_back(std::move(t));
        return tried_.back().holds[pair] != 0;
    }

private:
    struct tried {
        int kt;
        std::vector<char> holds;
    };
    const model_state& central_;
    const decay_network& sample_;
    rates_at_kt& rates_;
    rate_workspace& workspace_;
    const std::vector<int>& isomers_;
    std::vector<tried> tried_;
};

// A thermalization temperature as a number to sort: never on the grid ranks above every kT.
double ranked(const std::optional<int>& kt) {
    return kt ? static_cast<double>(*kt) : std::numeric_limits<double>::infinity();
}

std::string kt_text(double kt) { return std::isinf(kt) ? std::string() : printf_text("%g", kt); }

// The 16, 50 and 84 % of the samples' temperatures, as the uncertainty tables take percentiles,
// and where the central temperature sits among them (percent, ties counted half).
void percentile_texts(std::vector<double> values, const std::optional<int>& central, std::string (&out)[3],
                      std::string& central_percentile) {
    sort_with_nan_last(values);
    const double quantiles[3] = {0.16, 0.5, 0.84};
    for (int q = 0; q < 3; ++q) out[q] = kt_text(sorted_percentile(values, quantiles[q]));
    central_percentile = printf_text("%.3g", 100 * rank_in_sorted(values, ranked(central)));
}

// The shares of the all-paths rates 1 -> isomer and isomer -> 1 at kT = 30 keV resting on estimates.
void estimated_shares(const model_state& central, const std::vector<network_link>& links, int isomer,
                      atlas_row::sampled& into) {
    const std::vector<rate_key> keys = {{rate_method::all_paths, 1, isomer, 0}, {rate_method::all_paths, isomer, 1, 0}};
    for_each_sensitivity(central, links, 30.0, rate_method::all_paths, keys, [&](const rate_sensitivity& s) {
        const std::string share = printf_text("%.3g", estimated_share(s, links) + 0.0);
        (s.key.from == 1 ? into.share_up_kt30 : into.share_down_kt30) = share;
    });
}

}  // namespace

std::optional<int> first_kt_from(std::optional<int> start, const std::function<bool(int)>& holds) {
    int lo, hi;  // the condition fails at lo (or lo is below the grid) and holds at hi
    const int from = start ? std::clamp(*start, lowest_kt, highest_kt) : highest_kt;
    if (holds(from)) {
        hi = from;
        for (int step = 1;; step *= 2) {
            lo = hi - step;
            if (lo < lowest_kt) {
                lo = lowest_kt - 1;
                break;
            }
            if (!holds(lo)) break;
            hi = lo;
        }
    } else {
        lo = from;
        for (int step = 1;; step *= 2) {
            if (lo == highest_kt) return std::nullopt;
            hi = std::min(lo + step, highest_kt);
            if (holds(hi)) break;
            lo = hi;
        }
    }
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        (holds(mid) ? hi : lo) = mid;
    }
    return hi;
}

void sample_atlas_rows(const model_state& central, const atlas_sampling& sampling, const std::vector<int>& isomers,
                       std::vector<atlas_row>& rows) {
    if (sampling.samples <= 0) return;
    bool any = false;
    for (int isomer : isomers) any = any || isomer != 0;
    if (!any) return;
    const std::shared_ptr<const sampling_plan> plan = make_sampling_plan(central, sampling.seed);
    decay_network sample = central;
    rates_at_kt rates;
    rate_workspace workspace;
    size_rates(central, rates, central.all_paths);
    rates.store_every_excitation_row = false;  // the all-paths chain forms its own excitation rates
    const std::size_t samples = static_cast<std::size_t>(sampling.samples);
    // [pair][sample], pair = isomer index * 2 + method.
    std::vector<std::vector<double>> kts(isomers.size() * 2, std::vector<double>(samples));
    for (std::size_t s = 0; s < samples; ++s) {
        draw_network(*plan, s, sample);
        sample_probe probe(central, sample, rates, workspace, isomers);
        for (std::size_t k = 0; k < isomers.size(); ++k) {
            if (isomers[k] == 0) continue;
            const std::optional<int> central_kt[2] = {rows[k].therm_two_step, rows[k].therm_all_paths};
            for (std::size_t m = 0; m < 2; ++m) {
                const std::size_t pair = k * 2 + m;
                kts[pair][s] = ranked(first_kt_from(central_kt[m], [&](int kt) { return probe.holds(kt, pair); }));
            }
        }
    }
    const std::vector<network_link> links = network_links(central, false);
    for (std::size_t k = 0; k < isomers.size(); ++k) {
        if (isomers[k] == 0) continue;
        atlas_row::sampled u;
        percentile_texts(kts[k * 2], rows[k].therm_two_step, u.therm_two_step, u.therm_two_step_central);
        percentile_texts(kts[k * 2 + 1], rows[k].therm_all_paths, u.therm_all_paths, u.therm_all_paths_central);
        estimated_shares(central, links, isomers[k], u);
        rows[k].uncertainty = u;
    }
}

}  // namespace isorates
