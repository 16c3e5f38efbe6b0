/*
 * Parses the sensitivity temperatures, the sample count and the seed from option text, and writes
 * the analysis files. Each parser returns an empty string on success or a message that quotes the
 * bad text. write_analysis writes the links CSV whenever the request asks for anything. When
 * samples are requested, it then builds a sampling plan from the seed, takes Monte Carlo
 * percentiles over kT = 1..1000 keV, writes the uncertainty CSV and reports the elapsed time on
 * stderr.
 */
#include "uncertainty/analysis.hpp"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "output/file_names.hpp"
#include "uncertainty/links.hpp"
#include "uncertainty/monte_carlo.hpp"
#include "uncertainty/network_sampler.hpp"

namespace isorates {

std::vector<double> default_sensitivity_temperatures() { return {10.0, 30.0, 86.0}; }

namespace {

// The text shown in a message: at most 24 characters of it.
std::string shown(const std::string& text) { return text.size() <= 24 ? text : text.substr(0, 24) + "..."; }

}  // namespace

// Splits the text at commas and parses each item with strtod; an empty text gives the defaults. An
// item must be consumed whole, must not overflow (errno) and must lie in (0, 1000]; NaN fails the
// comparison and is refused. Example: "10,30" gives {10, 30}, but "10,,30" fails on the empty
// middle item. On failure kt keeps the items parsed before the bad one.
std::string parse_sensitivity_temperatures(const std::string& text, std::vector<double>& kt) {
    kt.clear();
    if (text.empty()) {
        kt = default_sensitivity_temperatures();
        return {};
    }
    std::size_t start = 0;
    // The `<=` lets the empty item after a trailing comma be checked, so "10," is refused rather
    // than read as {10}.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char* end = nullptr;
        errno = 0;
        // An empty item gets NAN without calling strtod, and the test below refuses it.
        const double value = item.empty() ? NAN : std::strtod(item.c_str(), &end);
        if (item.empty() || end != item.c_str() + item.size() || errno != 0 || !(value > 0 && value <= 1000))
            return "--sensitivity=" + shown(text) + ": give temperatures kT in keV, 0 < kT <= 1000, separated by "
                   "commas (\"" + shown(item) + "\" is not one)";
        kt.push_back(value);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return {};
}

// The whole text must be one base-10 number. Its range 1..1000000 is checked on the long long
// before the cast, so the narrowing to int cannot overflow. On error `samples` is left unchanged.
std::string parse_sample_count(const std::string& text, int& samples) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || end != text.c_str() + text.size() || errno != 0 || value < 1 || value > 1000000)
        return "--uncertainty=" + shown(text) + ": give the number of sampled networks, 1 to 1000000 (100 to 1000 "
               "is usual)";
    samples = static_cast<int>(value);
    return {};
}

std::string parse_seed(const std::string& text, std::uint64_t& seed) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // strtoull accepts a leading sign and negates the value, so "-1" would wrap to a huge seed;
    // signs are therefore refused explicitly. Overflow sets errno.
    if (text.empty() || text[0] == '-' || text[0] == '+' || end != text.c_str() + text.size() || errno != 0)
        return "--seed=" + shown(text) + ": give a whole number 0 to 18446744073709551615";
    seed = value;
    return {};
}

namespace {

// Each file gets the current unit number, and the counter then advances so the next file opens on
// a fresh unit. The whole content is written as one line.
void write_whole_file(model_state& state, const std::string& name, const std::string& content) {
    const std::string path = output_path(state, name);
    const int unit = state.unit_counter;
    state.io.open_unknown(unit, path);
    ++state.unit_counter;
    state.io.write_line(unit, content);
}

}  // namespace

void write_analysis(model_state& state, const analysis_request& request) {
    // A request that asks for nothing writes no file, not even the links CSV.
    if (!request.any()) return;
    const std::vector<network_link> links = network_links(state);
    write_whole_file(state, links_file_name(state), links_csv(state, links));
    if (request.samples > 0) {
        const auto start = std::chrono::steady_clock::now();
        const std::shared_ptr<const sampling_plan> plan = make_sampling_plan(state, request.seed);
        monte_carlo_options options;
        options.samples = request.samples;
        options.seed = request.seed;
        std::vector<double> kts;
        // The temperatures run 1..1000 keV in unit steps and in ascending order, which lets
        // monte_carlo_percentiles track the thermalization temperatures.
        for (int k = 1; k <= 1000; ++k) kts.push_back(k);
        const monte_carlo_result result = monte_carlo_percentiles(state, *plan, kts, options);
        const std::string name = uncertainty_file_name(state);
        write_whole_file(state, name, uncertainty_csv(state, result, options));
        // The time covers the plan, the sampling and the writing of the file.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "isorates: Monte Carlo: %d networks (seed %llu), %zu sampled links: %s (%.1f s)\n",
                     request.samples, static_cast<unsigned long long>(request.seed), sampled_link_count(*plan),
                     output_path(state, name).c_str(), seconds);
    }
}

}  // namespace isorates
