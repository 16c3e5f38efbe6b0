#include "run/policy_comparison.hpp"

#include <sys/stat.h>

#include <optional>
#include <vector>

#include "input/decay_network.hpp"
#include "physics/estimate_policy.hpp"
#include "rates/thermalization.hpp"
#include "run/temperature_loop.hpp"
#include "textio/printf_text.hpp"
#include "textio/run_environment.hpp"
#include "textio/run_outcome.hpp"

namespace isorates {

namespace {

// The all-paths decay of `level`, summed over its channels.
double decay_sum(const decay_network& network, const all_paths_rates& rates, int level) {
    double sum = 0;
    for (int r = 1; r <= network.number_reaction_types; ++r) sum += rates.lambda_decay_effective(level, r);
    return sum;
}

struct under_policy {
    bool isomer_long_lived = false;
    std::optional<int> thermalization;
};

// The run's scheme completed under `policy`, as --check completes it (no file written, warnings
// kept quiet), and the all-paths thermalization temperature of levels 1 and `isomer` on the 1-keV
// grid of the tables.
under_policy thermalization_under(const model_state& run, estimate_policy policy, int isomer) {
    model_state other;
    other.check_only = true;
    other.warnings.sink = nullptr;
    other.decay_file = run.decay_file;
    other.decay_text = run.decay_text;
    other.time_cut = run.time_cut;
    other.lambda_cut = run.lambda_cut;
    other.element_names = run.element_names;
    other.all_paths = true;
    set_estimate_policy(other, policy);
    read_level_scheme(other);
    complete_network(other);
    under_policy result;
    result.isomer_long_lived = isomer <= other.number_levels && is_long_lived(other, 1) && is_long_lived(other, isomer);
    if (!result.isomer_long_lived) return result;
    std::vector<double> kts;
    for (int k = 1; k <= 1000; ++k) kts.push_back(k);
    thermalization_rates rates;
    for (auto* v : {&rates.ground_to_isomer, &rates.isomer_to_ground, &rates.ground_decay, &rates.isomer_decay})
        v->assign(kts.size(), 0.0);
    temperature_sweep_options options;
    options.every_excitation_row = false;
    // On the calling thread: the comparison must not depend on the system granting threads (a
    // process under an address-space limit gets none, and the run itself fell back to one).
    options.threads = 1;
    sweep_temperatures(other, kts, options, [&](std::size_t k, const rates_at_kt& r) {
        rates.ground_to_isomer[k] = r.all_paths.lambda_transition_effective(1, isomer);
        rates.isomer_to_ground[k] = r.all_paths.lambda_transition_effective(isomer, 1);
        rates.ground_decay[k] = decay_sum(other, r.all_paths, 1);
        rates.isomer_decay[k] = decay_sum(other, r.all_paths, isomer);
    });
    result.thermalization = thermalization_kt(rates);
    return result;
}

std::string kt_text(const std::optional<int>& kt) {
    return kt ? printf_text("%d keV", *kt) : std::string("no kT up to 1000 keV");
}

}  // namespace

std::string systematics_note(const model_state& state) {
    if (!state.say_notes || state.estimates.policy != estimate_policy::specified ||
        !state.estimates.structure_file.empty())
        return {};
    // The pair of the nucleus table: the ground state and the first long-lived level above it.
    int isomer = 0;
    for (int i = 2; i <= state.number_levels && isomer == 0; ++i)
        if (is_long_lived(state, i)) isomer = i;
    if (isomer == 0 || !is_long_lived(state, 1)) return {};
    // The scheme is read again: only from the caller's text or a regular file, never from a pipe
    // or device, whose content the run has already taken.
    struct stat info;
    if (!state.decay_text && !(::stat(on_disk(state.decay_file).c_str(), &info) == 0 && S_ISREG(info.st_mode)))
        return {};
    try {
        const under_policy specified = thermalization_under(state, estimate_policy::specified, isomer);
        const under_policy systematics = thermalization_under(state, estimate_policy::systematics, isomer);
        std::string note = printf_text(
            "isorates: estimates: specified (1 W.u. at the lowest multipole, none between equal spins; the atlas "
            "and --estimates=systematics take measured median strengths instead): over all paths the ground state "
            "and the long-lived level at %.6g keV thermalize at %s",
            state.e_level(isomer), kt_text(specified.thermalization).c_str());
        if (systematics.isomer_long_lived)
            note += ", by the systematics at " + kt_text(systematics.thermalization);
        else
            note += ", while by the systematics that level is no longer long-lived";
        return note + "\n";
    } catch (const run_failed&) {
        return {};  // the run itself read this scheme; nothing to add where it cannot be read again
    } catch (const run_stopped&) {
        return {};
    }
}

}  // namespace isorates
