// Cost of the sensitivities of one temperature against the rates of that temperature, both over
// all paths, on a level scheme (bench/make_scheme.py): the median of several rounds of each, at
// each kT given, and their ratio.
//
//   sensitivity_bench SCHEME [KT...]       (default kT 10 30 86 keV)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "input/decay_network.hpp"
#include "rates/rates_at_kt.hpp"
#include "uncertainty/links.hpp"
#include "uncertainty/sensitivity.hpp"

namespace {

template <typename F>
double median_seconds(int rounds, F&& work) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    using namespace isorates;
    if (argc < 2) {
        std::fprintf(stderr, "usage: sensitivity_bench SCHEME [KT...]\n");
        return 2;
    }
    model_state state;
    state.decay_file = argv[1];
    state.time_cut = 1.0;
    state.lambda_cut = 0.6931471805599453 / state.time_cut;
    state.check_only = true;
    state.warnings.sink = nullptr;
    state.all_paths = true;
    build_network(state);
    const std::vector<network_link> links = network_links(state, false);
    std::vector<double> kts;
    for (int a = 2; a < argc; ++a) kts.push_back(std::strtod(argv[a], nullptr));
    if (kts.empty()) kts = {10.0, 30.0, 86.0};

    std::printf("%-8s %8s %8s %14s %16s %8s\n", "kT keV", "levels", "links", "rates ms", "sensitivities ms", "ratio");
    rates_at_kt rates;
    size_rates(state, rates);
    for (double kt : kts) {
        // The rates as the temperature loop computes them: the plan and the tables reused.
        rates.kt = kt;
        compute_rates(state, rates);
        const double rate_s = median_seconds(7, [&] {
            rates.kt = kt;
            compute_rates(state, rates);
        });
        // The rates from nothing: a new plan and new tables, as the sensitivities start.
        const double fresh_s = median_seconds(7, [&] {
            effective_rate(state, rate_key{rate_method::all_paths, 1, 0, 1}, kt);
        });
        std::printf("%-8g rates with a new plan and tables: %.3f ms\n", kt, fresh_s * 1e3);
        // Every rate, one at a time (as the file is written), and the first rate alone: the solves
        // of the temperature plus one rate's elasticities.
        const std::vector<rate_key> keys = effective_rate_keys(state, rate_method::all_paths);
        for (std::size_t count : {keys.size(), std::size_t{1}}) {
            const std::vector<rate_key> some(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(count));
            double sum = 0;
            const double sensitivity_s = median_seconds(3, [&] {
                for_each_sensitivity(state, links, kt, rate_method::all_paths, some,
                                     [&sum](const rate_sensitivity& s) { sum += s.elasticity[0]; });
            });
            std::printf("%-8g %8d %8zu %14.3f %16.3f %7.1fx   (%zu of %zu rates)\n", kt, state.number_levels,
                        links.size(), rate_s * 1e3, sensitivity_s * 1e3, sensitivity_s / rate_s, count, keys.size());
        }
    }
    return 0;
}
