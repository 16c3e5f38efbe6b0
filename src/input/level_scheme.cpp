#include "input/level_scheme.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "state/run_outcome.hpp"
#include "state/wrapping.hpp"
#include "textio/record_reader.hpp"

namespace isorates {

namespace {

[[noreturn]] void stop(model_state& state, const record& message) {
    state.io.console(message);
    throw run_stopped{};
}

void say(model_state& state, const record& message) { state.io.console(message); }

bool level_id_in_range(std::int32_t id) { return id >= 0 && id <= max_level_id; }
bool reaction_id_in_range(std::int32_t id) { return id >= 1 && id <= max_reaction_id; }

void read_reaction_types(model_state& state, record_reader& scheme) {
    const int count = state.number_reaction_types;
    // Reaction IDs are distinct and lie in 1..100, so a record beyond the hundredth always stops
    // the reading before it stores anything: the channel tables never need more than 100 entries,
    // however large the count in the file.
    const int stored = count < max_reaction_id ? count : max_reaction_id;
    state.z_product = table1d<std::int32_t>(1, stored);
    state.n_product = table1d<std::int32_t>(1, stored);
    state.e_product = table1d<double>(1, stored);
    // Like the level block's values, these keep what the previous record gave when a value is null.
    std::int32_t id = 0, dz = 0, dn = 0;
    double energy = 0;
    for (int r = 1; r <= count; ++r) {
        scheme.read({item(id, "reaction ID"), item(dz, "change of proton number"),
                     item(dn, "change of neutron number"), item(energy, "product energy")});
        if (id == 0)
            stop(state, record().text(
                            "Reaction-ID must not be 0 - this is reserved for internal transition. Check input."));
        if (!reaction_id_in_range(id))
            stop(state, record().text("Reaction-ID ").integer(id).text(" out of range 1 to 100. Check input."));
        if (state.internal_reaction_id[static_cast<std::size_t>(id)] != -1)
            stop(state, record().text("Reaction-ID ").integer(id).text(" not unique. Check input."));
        state.internal_reaction_id[static_cast<std::size_t>(id)] = r;
        state.z_product(r) = wrapping_add(state.z, dz);
        state.n_product(r) = wrapping_add(state.n, dn);
        state.e_product(r) = energy;
    }
}

void create_level_tables(model_state& state, std::size_t records_left) {
    const int count = state.number_levels, channels = state.number_reaction_types;
    // Per pair of levels, before any of it is allocated: transition and
    // lambda_transition_wk here; lambda_transition, its effective twin, lambda_kt and the unit
    // table of the transition tables in the network set-up (5 doubles and a 32-bit unit); the
    // rate plan's excitation coefficients and energy gaps (2 doubles per pair above the diagonal),
    // cascades between short-lived levels (at most half the pairs) and their branchings (at most a
    // quarter); and one temperature's excitation and effective rates (twice with --all-paths).
    long double pairs = static_cast<long double>(count > 0 ? count : 0) * (count > 0 ? count : 0);
    const long double level_tables = 5 * sizeof(double) + sizeof(std::int32_t);
    const long double rate_plan = sizeof(double) + sizeof(double) / 2 + sizeof(double) / 4;
    const long double one_temperature = (state.all_paths ? 4 : 2) * sizeof(double);
    check_allocation("levels", count, pairs, level_tables);
    // Every level block begins on a record of its own, so a file with fewer records left than its
    // count of levels ends the reading (a stop or a diagnostic) before the level after its last
    // record is stored: the tables need no more levels than that. A short file that claims tens of
    // thousands of levels would otherwise take gigabytes of tables and minutes to fill them.
    const int n = records_left < static_cast<std::size_t>(count > 0 ? count : 0) ? static_cast<int>(records_left) : count;
    // The levels the run can go on with must fit for the whole run.
    check_allocation("levels", count, static_cast<long double>(n) * n, level_tables + rate_plan + one_temperature);
    state.e_level = table1d<double>(1, n);
    state.g_level = table1d<double>(1, n);
    state.j_level = table1d<double>(1, n);
    state.p_level = table1d<double>(1, n);
    state.lambda = table1d<double>(1, n);
    state.stellar_renormalization_factor = table1d<double>(1, n);
    state.transition = table2d<double>(1, n, 1, n, 0.0);
    state.decay = table2d<double>(1, n, 1, channels, 0.0);
    state.lambda_transition_wk = table2d<double>(1, n, 1, n, 0.0);
}

// The values of a level block's reads live from one record to the next: a null value or a slash
// leaves what the previous record gave.
struct block_values {
    std::int32_t level_id = 0, count = 0;
    double energy = 0, spin = 0, parity = 0, half_life = 0;
    std::int32_t type = 0, target = 0;
    double weight = 0;
};

void read_level_block(model_state& state, record_reader& scheme, int i, block_values& v) {
    read_result header = scheme.try_read({item(v.level_id, "level ID"), item(v.energy, "level energy"),
                                          item(v.spin, "spin"), item(v.parity, "parity"),
                                          item(v.half_life, "half-life"), item(v.count, "number of transitions")});
    if (header.status != read_status::ok) {
        say(state, record().text("Problem reading the level header line"));
        say(state, record().text("Tried to read the ").integer(i).text("th level"));
        stop(state, record()
                        .integer(v.level_id)
                        .real(v.energy)
                        .real(v.spin)
                        .real(v.parity)
                        .real(v.half_life)
                        .integer(v.count));
    }
    if (!level_id_in_range(v.level_id))
        stop(state, record().text("Level-ID ").integer(v.level_id).text(" out of range 0 to 1000000. Check input."));
    if (state.internal_level_id[static_cast<std::size_t>(v.level_id)] != -1)
        stop(state, record().text("Level-ID ").integer(v.level_id).text(" not unique. Check input."));
    state.internal_level_id.set(static_cast<std::size_t>(v.level_id), i);
    state.e_level(i) = v.energy;
    state.j_level(i) = v.spin;
    state.p_level(i) = v.parity;
    state.g_level(i) = 2 * v.spin + 1;
    state.lambda(i) = v.half_life > 0 ? ln2 / v.half_life : -1.0;

    double sum = 0;
    for (std::int32_t record_number = 1; record_number <= v.count; ++record_number) {
        scheme.read({item(v.type, "transition type"), item(v.target, "transition target ID"),
                     item(v.weight, "branching")});
        if (v.count == 1) v.weight = 1;  // a single transition carries the whole weight
        if (v.type == 0) {
            if (level_id_in_range(v.target)) {
                std::int32_t to = state.internal_level_id[static_cast<std::size_t>(v.target)];
                // A target not read so far is dropped silently; its weight still counts.
                if (to != -1) state.transition(i, to) = v.weight;
            }
        } else if (v.type == 1) {
            std::int32_t channel =
                reaction_id_in_range(v.target) ? state.internal_reaction_id[static_cast<std::size_t>(v.target)] : -1;
            if (channel == -1)
                stop(state, record().text("Reaction-ID ").integer(v.target).text(" not defined. Check input."));
            state.decay(i, channel) = v.weight;
        } else {
            say(state, record().text("something wrong with input. Type can only be 0 or 1, not ").integer(v.type));
            stop(state, record().text("Level").integer(i).integer(v.target));
        }
        sum += v.weight;
    }

    if (sum == 0 && v.count >= 1) {
        say(state, record()
                       .text("Something wrong with branchings - sum equals zero for level:")
                       .integer(i)
                       .integer(v.target));
    } else if (sum > 0) {
        double* transitions = state.transition.row(i);
        for (int k = 1; k <= state.transition.cols(); ++k) transitions[k] = transitions[k] / sum;
        double* decays = state.decay.row(i);
        for (int r = 1; r <= state.number_reaction_types; ++r) decays[r] = decays[r] / sum;
    }
    // A negative or not-a-number sum leaves the rows as read.
}

}  // namespace

namespace {
long double allocation_ceiling = 0;  // 0: the machine's physical memory
}  // namespace

void set_allocation_ceiling(long double bytes) { allocation_ceiling = bytes; }

memory_bound memory_available() {
    long double available = static_cast<long double>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    if (available <= 0) available = 16.0L * 1024 * 1024 * 1024;
    const char* whose = "this machine's";
    if (allocation_ceiling > 0 && allocation_ceiling < available) {
        available = allocation_ceiling;
        whose = "the allowed";
    }
    // An address-space limit (ulimit -v, a batch system's memory limit) bounds what is left of it
    // beyond what the process already maps.
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        long double mapped = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            unsigned long pages = 0;
            if (std::fscanf(statm, "%lu", &pages) == 1) mapped = static_cast<long double>(pages) * sysconf(_SC_PAGESIZE);
            std::fclose(statm);
        }
        const long double left = static_cast<long double>(limit.rlim_cur) - mapped;
        if (left < available) {
            available = left > 0 ? left : 0;
            whose = "the address-space limit's remaining";
        }
    }
    return {available, whose};
}

std::string memory_text(long double bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3Lg GiB", bytes / (1024.0L * 1024.0L * 1024.0L));
    return text;
}

void check_allocation(const char* what, std::int64_t count, long double elements, long double bytes_each) {
    long double bytes = elements * bytes_each;
    const memory_bound bound = memory_available();
    if (bytes > bound.bytes)
        throw run_failed("the level scheme's count of " + std::string(what) + ", " + std::to_string(count) +
                         ", needs tables of about " + memory_text(bytes) + ", more than " + bound.whose + " " +
                         memory_text(bound.bytes) + " of memory");
}

void initlevels(model_state& state) {
    record_reader scheme = record_reader::open_old(std::string(trimmed(state.decay_file)));
    state.io.note_input(scheme.source());

    scheme.read({item(state.z, "proton number"), item(state.n, "neutron number")});
    state.a = wrapping_add(state.z, state.n);
    say(state, record().text("A, Z, N: ").integer(state.a).integer(state.z).integer(state.n));

    scheme.read({item(state.number_reaction_types, "number of reaction types")});
    say(state, record().text("Number of reaction types: ").integer(state.number_reaction_types));
    if (state.number_reaction_types < 0)
        stop(state, record().text("Number of reaction types must not be negative. Check input."));
    read_reaction_types(state, scheme);

    scheme.read({item(state.number_levels, "number of levels")});
    say(state, record().text("Number of levels:").integer(state.number_levels));
    create_level_tables(state, scheme.records_left());

    block_values values;
    for (int i = 1; i <= state.number_levels; ++i) read_level_block(state, scheme, i, values);

    for (int i = 2; i <= state.number_levels; ++i)
        if (state.e_level(i - 1) >= state.e_level(i)) stop(state, record().text("Please sort levels according to energy."));
}

}  // namespace isorates
