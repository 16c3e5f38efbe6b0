#include "input/scheme_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "input/decay_network.hpp"
#include "input/scheme_checks.hpp"
#include "state/model_state.hpp"
#include "textio/run_environment.hpp"
#include "textio/run_outcome.hpp"
#include "textio/record_reader.hpp"

namespace isorates {

namespace {

// What the file gives for each level, taken between reading and completion: the completion
// overwrites the branchings and the missing half-lives.
struct given_level {
    bool half_life_given = false;
    std::string branches;
};

std::vector<given_level> take_given(const model_state& state) {
    std::vector<std::int32_t> channel_id(
        static_cast<std::size_t>(state.number_reaction_types > 0 ? state.number_reaction_types : 0) + 1, 0);
    for (int id = 1; id <= max_reaction_id; ++id) {
        const int r = state.internal_reaction_id[static_cast<std::size_t>(id)];
        if (r >= 1 && static_cast<std::size_t>(r) < channel_id.size()) channel_id[static_cast<std::size_t>(r)] = id;
    }
    // A count of 0 or less (a warning of its own) reads no level: nothing to list.
    std::vector<given_level> given(static_cast<std::size_t>(std::max(0, state.number_levels)) + 1);
    for (int i = 1; i <= state.number_levels; ++i) {
        given_level& g = given[static_cast<std::size_t>(i)];
        g.half_life_given = state.lambda(i) != -1.0;
        auto add = [&](const std::string& text) { g.branches += (g.branches.empty() ? "" : ", ") + text; };
        for (int k = i; k >= 1; --k)
            if (state.transition(i, k) != 0)
                add(fmt::format("gamma to {}: {}", state.warnings.level_id[static_cast<std::size_t>(k)],
                                number_text(state.transition(i, k))));
        for (int r = 1; r <= state.number_reaction_types; ++r)
            if (state.decay(i, r) != 0)
                add(fmt::format("channel {}: {}", channel_id[static_cast<std::size_t>(r)],
                                number_text(state.decay(i, r))));
        if (g.branches.empty()) g.branches = "-";
    }
    return given;
}

std::string level_table(const model_state& state, const std::vector<given_level>& given) {
    std::string out;
    out += fmt::format("{}: Z = {}, N = {}, A = {}; {} decay channel{}; {} level{}; isomer time cut {} s\n",
                       state.warnings.scheme_file, state.z, state.n, state.a, state.number_reaction_types,
                       state.number_reaction_types == 1 ? "" : "s", state.number_levels,
                       state.number_levels == 1 ? "" : "s", number_text(state.time_cut));
    out += fmt::format("{:>8} {:>6} {:>13} {:>6}  {:<24} {:<12} {}\n", "ID", "index", "energy (keV)", "J pi",
                       "half-life (s)", "class", "branches (normalised weights)");
    for (int i = 1; i <= state.number_levels; ++i) {
        const given_level& g = given[static_cast<std::size_t>(i)];
        const double parity = state.p_level(i);
        const std::string spin = number_text(state.j_level(i)) + (parity > 0 ? "+" : parity < 0 ? "-" : "?");
        std::string half_life = state.lambda(i) != 0 ? number_text(ln2 / state.lambda(i))
                                : i == 1             ? "stable"
                                                     : "infinite";
        if (!g.half_life_given) half_life += i == 1 && state.lambda(i) == 0 ? " (none given)" : " (estimated)";
        const auto k = static_cast<std::size_t>(i);
        if (k < state.half_life_limit.size() && state.half_life_limit[k])
            half_life = fmt::format("> {} (lower limit)", half_life);
        out += fmt::format("{:8} {:6} {:>13} {:>6}  {:<24} {:<12} ",
                           state.warnings.level_id[static_cast<std::size_t>(i)], i, number_text(state.e_level(i)), spin,
                           half_life, is_long_lived(state, i) ? "long-lived" : "short-lived");
        out += g.branches;
        out += '\n';
    }
    return out;
}

bool parse_time_cut(const std::string& text, double& value) {
    return parse_real(text, value) && value > 0 && std::isfinite(value) && std::isfinite(ln2 / value);
}

// The scheme read, checked and completed as a run would, and its level table composed (with what
// the file gave before completion). The isomer time cut is the one given, or else the third value
// of the file's first record, as in a run of the scheme named directly. Returns the exit status a
// run would end with; a failure is told on standard error.
int read_for_check(model_state& state, const check_request& request, double time_cut, std::string& report) {
    try {
        if (request.time_cut) {
            state.time_cut = time_cut;
        } else {
            // As in a run of the scheme named directly: the time cut is the third value of record 1.
            record_reader first = record_reader::open_old(request.scheme);
            std::int32_t z = 0, n = 0;
            first.read({item(z, "proton number"), item(n, "neutron number"), item(state.time_cut, "isomer time cut")});
            check_time_cut(state, first, 2);
        }
        state.lambda_cut = ln2 / state.time_cut;
        read_level_scheme(state);
        const std::vector<given_level> given = take_given(state);
        complete_network(state);
        report = level_table(state, given);
    } catch (const run_stopped&) {
        return exit_stopped;
    } catch (const run_failed& e) {
        print_standard_error("isorates: %s\n", e.what());
        return exit_failed;
    } catch (const std::bad_alloc&) {
        print_standard_error("isorates: out of memory\n");
        return exit_failed;
    }
    return exit_completed;
}

// After the table: the warnings (the stop among them, not counted), then the verdict: how many
// long-lived and short-lived levels the run would have, or that it would stop or cannot read the file.
void append_warnings_and_verdict(std::string& report, model_state& state, int status) {
    state.warnings.finish();
    const auto& lines = state.warnings.lines();
    const int warnings = state.warnings.total() - state.warnings.count(warning_kind::stop);
    if (!report.empty()) report += '\n';
    if (lines.empty())
        report += "No warnings.\n";
    else if (warnings > 0)
        report += fmt::format("Warnings ({}):\n", warnings);
    for (const std::string& line : lines) report += line + '\n';
    if (status == exit_completed) {
        int long_lived = 0;
        for (int i = 1; i <= state.number_levels; ++i) long_lived += is_long_lived(state, i) ? 1 : 0;
        const int short_lived = std::max(0, state.number_levels) - long_lived;
        report += fmt::format("The scheme would run: {} long-lived and {} short-lived level{}.\n", long_lived,
                              short_lived, short_lived == 1 ? "" : "s");
    } else if (status == exit_stopped) {
        report += "A run would stop at the check above (exit status 1).\n";
    } else {
        report += "The scheme cannot be read (exit status 2; the reason is on standard error).\n";
    }
}

}  // namespace

int check_level_scheme(const check_request& request) {
    double time_cut = 0;
    if (request.time_cut && !parse_time_cut(*request.time_cut, time_cut)) {
        print_standard_error("isorates: --time-cut=%s: give the isomer time cut in seconds, a number above 0\n",
                             request.time_cut->c_str());
        return exit_failed;
    }
    model_state state;
    state.check_only = true;
    state.estimates.policy = request.policy;
    state.lowest_multipole = request.policy != estimate_policy::specified;
    state.estimates.structure_file = request.structure_file;
    state.warnings.sink = nullptr;
    state.decay_file = request.scheme;
    std::string report;
    const int status = read_for_check(state, request, time_cut, report);
    append_warnings_and_verdict(report, state, status);
    if (!write_standard_output(report)) {
        print_standard_error("isorates: cannot write standard output: %s\n", std::strerror(errno));
        return exit_failed;
    }
    return status;
}

}  // namespace isorates
