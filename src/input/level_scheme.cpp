#include "input/level_scheme.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "input/scheme_checks.hpp"
#include "input/spin_annotations.hpp"
#include "textio/run_outcome.hpp"
#include "platform/wrapping.hpp"
#include "textio/record_reader.hpp"

namespace isorates {

namespace {

void say(model_state& state, const record& message) {
    if (!state.check_only) state.io.console(message);
}

// A stop: the specified message on standard output, and on standard error the file, the line and
// what to change.
[[noreturn]] void stop(model_state& state, const record& message, const record_reader& scheme, long line,
                       const std::string& explanation) {
    say(state, message);
    state.warnings.finish();
    state.warnings.add(warning_kind::stop, scheme.source(), line,
                       fmt::format("{}; the run stops (exit status 1)", explanation));
    throw run_stopped{};
}

void warn(model_state& state, warning_kind kind, const record_reader& scheme, long line, const std::string& text) {
    state.warnings.add(kind, scheme.source(), line, text);
}

// The line where the last statement began (its first value), or the current one.
long first_line(const record_reader& scheme) {
    return scheme.statement_first_line() > 0 ? scheme.statement_first_line() : scheme.line();
}

// A statement whose values run over more than one line: legal free format, but in a level scheme
// mostly a value missing at the end of the first line, which shifts every value after it.
// The texts are composed only when the warning is due: a large scheme has many records.
template <class What, class ReadAs>
void check_one_line(model_state& state, const record_reader& scheme, What what, ReadAs read_as) {
    const long first = scheme.statement_first_line();
    if (first == 0 || scheme.line() <= first) return;
    warn(state, warning_kind::shifted_record, scheme, first,
         fmt::format("{} takes values from line {} too: a value missing on line {} shifts every value after it "
                     "(read as {}); give each record all its values on its own line",
                     what(), scheme.line(), first, read_as()));
}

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
        scheme.read({item(id, "reaction ID"), item(dz, "change of proton number"), item(dn, "change of neutron number"),
                     item(energy, "product energy")});
        check_one_line(
            state, scheme, [&] { return fmt::format("the record of decay channel {} (ID, dZ, dN, energy)", r); },
            [&] { return fmt::format("ID {}, dZ {}, dN {}, energy {}", id, dz, dn, number_text(energy)); });
        const long line = first_line(scheme);
        if (id == 0)
            stop(state,
                 record().text("Reaction-ID must not be 0 - this is reserved for internal transition. Check input."),
                 scheme, line,
                 "decay channel with reaction ID 0, which is reserved for gamma transitions; give each channel an ID "
                 "from 1 to 100");
        if (!reaction_id_in_range(id))
            stop(state, record().text("Reaction-ID ").integer(id).text(" out of range 1 to 100. Check input."), scheme,
                 line, fmt::format("reaction ID {} is outside 1 to 100; give each channel an ID from 1 to 100", id));
        if (state.internal_reaction_id[static_cast<std::size_t>(id)] != -1)
            stop(state, record().text("Reaction-ID ").integer(id).text(" not unique. Check input."), scheme, line,
                 fmt::format("reaction ID {} is already used by decay channel {}; give each channel its own ID", id,
                             state.internal_reaction_id[static_cast<std::size_t>(id)]));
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
    check_allocation(state, "levels", count, pairs, level_tables);
    // Every level block begins on a record of its own, so a file with fewer records left than its
    // count of levels ends the reading (a stop or a diagnostic) before the level after its last
    // record is stored: the tables need no more levels than that. A short file that claims tens of
    // thousands of levels would otherwise take gigabytes of tables and minutes to fill them.
    const int n =
        records_left < static_cast<std::size_t>(count > 0 ? count : 0) ? static_cast<int>(records_left) : count;
    // The levels the run can go on with must fit for the whole run.
    check_allocation(state, "levels", count, static_cast<long double>(n) * n,
                     level_tables + rate_plan + one_temperature);
    state.e_level = table1d<double>(1, n);
    state.g_level = table1d<double>(1, n);
    state.j_level = table1d<double>(1, n);
    state.p_level = table1d<double>(1, n);
    state.lambda = table1d<double>(1, n);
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

// A gamma record whose target is no level read so far: dropped, while its weight still counts.
struct dropped_gamma {
    long line;
    std::int32_t target;
    double weight;
};

// One level of the file as its warnings and stops name it: its place in the file (index), the
// line its record begins on, and "level ID n".
struct level_in_file {
    int index;
    long line;
    std::string name;
};

// The record that opens a level block: ID, energy (keV), spin, parity, half-life (s) and the
// count of transition records after it. A record that cannot be read stops the run with what the
// record holds and how many levels the file promised.
void read_level_record(model_state& state, record_reader& scheme, int i, block_values& v) {
    read_result header = scheme.try_read({item(v.level_id, "level ID"), item(v.energy, "level energy"),
                                          item(v.spin, "spin"), item(v.parity, "parity"),
                                          item(v.half_life, "half-life"), item(v.count, "number of transitions")});
    if (header.status == read_status::ok) return;
    // The reader's message names the file and the line, which the stop names already.
    std::string reason = header.message;
    const std::string where = fmt::format("{}, line {}: ", scheme.source(), scheme.line());
    if (reason.rfind(where, 0) == 0) reason.erase(0, where.size());
    if (reason.rfind(fmt::format("{}: ", scheme.source()), 0) == 0) reason.erase(0, scheme.source().size() + 2);
    say(state, record().text("Problem reading the level header line"));
    say(state, record().text("Tried to read the ").integer(i).text("th level"));
    stop(state,
         record().integer(v.level_id).real(v.energy).real(v.spin).real(v.parity).real(v.half_life).integer(v.count),
         scheme, scheme.line(),
         fmt::format("cannot read the record of level {} of {} ({}); a level record holds ID, energy (keV), spin, "
                     "parity, half-life (s) and the number of transition records after it, and the level count "
                     "must match the records",
                     i, state.number_levels, reason));
}

// A level record on one line, with an ID in 0..1000000 that no earlier level uses, and a spin and
// parity a level can have.
void check_level_record(model_state& state, const record_reader& scheme, const level_in_file& level,
                        const block_values& v) {
    check_one_line(
        state, scheme,
        [&] { return fmt::format("the record of {} (ID, energy, spin, parity, half-life, records)", level.name); },
        [&] {
            return fmt::format("ID {}, energy {} keV, spin {}, parity {}, half-life {} s, {} records", v.level_id,
                               number_text(v.energy), number_text(v.spin), number_text(v.parity),
                               number_text(v.half_life), v.count);
        });
    if (!level_id_in_range(v.level_id))
        stop(state, record().text("Level-ID ").integer(v.level_id).text(" out of range 0 to 1000000. Check input."),
             scheme, level.line,
             fmt::format("{} is outside 0 to 1000000; give each level an ID in that range", level.name));
    if (state.internal_level_id[static_cast<std::size_t>(v.level_id)] != -1)
        stop(state, record().text("Level-ID ").integer(v.level_id).text(" not unique. Check input."), scheme,
             level.line,
             fmt::format("{} is already used by level {} of the file; give each level its own ID", level.name,
                         state.internal_level_id[static_cast<std::size_t>(v.level_id)]));
    check_spin_and_parity(state, scheme.source(), level.line, v.level_id, v.spin, v.parity);
}

// The level into the tables: its ID maps to its place in the file, the statistical weight is
// 2J+1, and the decay constant is ln 2 / T1/2, or -1 where no half-life is given (to be estimated).
void store_level(model_state& state, int i, const block_values& v) {
    state.internal_level_id.set(static_cast<std::size_t>(v.level_id), i);
    state.e_level(i) = v.energy;
    state.j_level(i) = v.spin;
    state.p_level(i) = v.parity;
    state.g_level(i) = 2 * v.spin + 1;
    state.lambda(i) = v.half_life > 0 ? ln2 / v.half_life : -1.0;
}

// The weight of a transition record. A level with a single record gives it the whole weight,
// whatever the file says; otherwise a negative, infinite or not-a-number weight is kept as read
// and warned about, since it spoils the level's normalised branchings.
void check_weight(model_state& state, const record_reader& scheme, long record_line, const level_in_file& level,
                  block_values& v) {
    if (v.count == 1) {
        v.weight = 1;  // a single transition carries the whole weight
    } else if (!(v.weight >= 0) || std::isinf(v.weight)) {
        warn(state, warning_kind::weights, scheme, record_line,
             fmt::format("weight {} of {}'s record to {} {}", number_text(v.weight), level.name, v.target,
                         v.weight < 0           ? "is negative: a normalised branching below 0 gives a negative "
                                                  "partial rate"
                         : std::isnan(v.weight) ? "is not a number: the level's branchings stay unnormalised "
                                                  "and rates that are not a number spread through the tables"
                                                : "is infinite: the level's normalised branchings become 0 "
                                                  "or not a number"));
    }
}

// A transition record's weight into the level's row: type 0 is a gamma to a level ID read before
// (a target not read so far is dropped, its weight still counts in the sum), type 1 a decay
// through a reaction ID the channel records define; any other type stops the run.
void store_transition(model_state& state, const record_reader& scheme, long record_line, const level_in_file& level,
                      const block_values& v, std::vector<dropped_gamma>& dropped) {
    const int i = level.index;
    if (v.type == 0) {
        std::int32_t to =
            level_id_in_range(v.target) ? state.internal_level_id[static_cast<std::size_t>(v.target)] : -1;
        // A target not read so far is dropped silently; its weight still counts.
        if (to != -1) state.transition(i, to) = v.weight;
        if (to == -1) dropped.push_back({record_line, v.target, v.weight});
        if (to == i) state.warnings.self_gammas.emplace_back(i, record_line);
    } else if (v.type == 1) {
        std::int32_t channel =
            reaction_id_in_range(v.target) ? state.internal_reaction_id[static_cast<std::size_t>(v.target)] : -1;
        if (channel == -1)
            stop(state, record().text("Reaction-ID ").integer(v.target).text(" not defined. Check input."), scheme,
                 record_line,
                 fmt::format("{} decays through reaction ID {}, which no decay channel record defines; define the "
                             "channel or correct the ID",
                             level.name, v.target));
        state.decay(i, channel) = v.weight;
    } else {
        say(state, record().text("something wrong with input. Type can only be 0 or 1, not ").integer(v.type));
        stop(state, record().text("Level").integer(i).integer(v.target), scheme, record_line,
             fmt::format("transition type {} in a record of {}; a transition record starts with 0 (gamma to a "
                         "level ID) or 1 (decay through a reaction ID)",
                         v.type, level.name));
    }
}

// One transition record of the level: type, target ID and weight, on one line of its own.
void read_transition_record(model_state& state, record_reader& scheme, std::int32_t record_number,
                            const level_in_file& level, block_values& v, std::vector<dropped_gamma>& dropped) {
    scheme.read({item(v.type, "transition type"), item(v.target, "transition target ID"), item(v.weight, "branching")});
    const long record_line = first_line(scheme);
    check_one_line(
        state, scheme, [&] { return fmt::format("transition record {} of {}", record_number, level.name); },
        [&] { return fmt::format("type {}, target {}, weight {}", v.type, v.target, number_text(v.weight)); });
    check_weight(state, scheme, record_line, level, v);
    store_transition(state, scheme, record_line, level, v, dropped);
}

// The level's branchings divided by the sum of its weights, so that its gammas and decays add up
// to 1. A sum of 0 (with records) or below 0 leaves the row as read and is warned about; a
// not-a-number sum leaves it as read too. `last` is the level's last record, whose target the
// console line of a zero sum shows.
void normalise_branchings(model_state& state, const record_reader& scheme, const level_in_file& level,
                          const block_values& last, double sum) {
    const int i = level.index;
    if (sum == 0 && last.count >= 1) {
        say(state, record()
                       .text("Something wrong with branchings - sum equals zero for level:")
                       .integer(i)
                       .integer(last.target));
        warn(state, warning_kind::weights, scheme, level.line,
             fmt::format("the weights of {}'s {} records add up to 0: its given branchings stay 0, so its decay "
                         "channels get nothing and its gammas down are all Weisskopf estimates",
                         level.name, last.count));
    } else if (sum > 0) {
        double* transitions = state.transition.row(i);
        for (int k = 1; k <= state.transition.cols(); ++k) transitions[k] = transitions[k] / sum;
        double* decays = state.decay.row(i);
        for (int r = 1; r <= state.number_reaction_types; ++r) decays[r] = decays[r] / sum;
    } else if (sum < 0) {
        warn(state, warning_kind::weights, scheme, level.line,
             fmt::format("the weights of {}'s records add up to {}, below 0: its branchings are not normalised and "
                         "stay as read",
                         level.name, number_text(sum)));
    }
}

// One warning per gamma whose target is no level read before it, on the gamma's line, with the
// share of the level's branchings that is left after the dropped weights.
void warn_dropped_gammas(model_state& state, const record_reader& scheme, const level_in_file& level, double sum,
                         const std::vector<dropped_gamma>& dropped) {
    double lost = 0;
    for (const dropped_gamma& d : dropped) lost += d.weight;
    for (const dropped_gamma& d : dropped) {
        std::string share =
            sum > 0 ? fmt::format("the branchings kept add up to {} instead of 100%", percent_text((sum - lost) / sum))
                    : "the branchings are wrong";
        warn(state, warning_kind::unknown_gamma_target, scheme, d.line,
             fmt::format("gamma of {} to level ID {}, which is no level read before this line (a gamma goes to a "
                         "level listed earlier, lower in energy); it is dropped while its weight {} still counts in "
                         "the normalisation, so {}",
                         level.name, d.target, number_text(d.weight), share));
    }
}

// One level block: the level record, then its transition records, whose weights are normalised
// per level once all are read.
void read_level_block(model_state& state, record_reader& scheme, int i, block_values& v) {
    read_level_record(state, scheme, i, v);
    const level_in_file level{i, first_line(scheme), fmt::format("level ID {}", v.level_id)};
    state.warnings.level_line.push_back(level.line);
    state.warnings.level_id.push_back(v.level_id);
    state.level_id.push_back(v.level_id);
    // A half-life with nothing to decay by: the candidate of a lower limit (complete_network keeps
    // it for the long-lived levels).
    state.half_life_limit.push_back(v.half_life > 0 && v.count <= 0);
    check_level_record(state, scheme, level, v);
    store_level(state, i, v);

    double sum = 0;
    std::vector<dropped_gamma> dropped;
    for (std::int32_t record_number = 1; record_number <= v.count; ++record_number) {
        read_transition_record(state, scheme, record_number, level, v, dropped);
        sum += v.weight;
    }
    normalise_branchings(state, scheme, level, v, sum);
    warn_dropped_gammas(state, scheme, level, sum, dropped);
}

// Record 1: the proton and neutron numbers Z and N of the nucleus, from which A = Z + N follows.
// A value left out (a '/' or a null value) keeps 0, which every file name and estimate then
// follows: warned about.
void read_nucleus_record(model_state& state, record_reader& scheme) {
    scheme.read({item(state.z, "proton number"), item(state.n, "neutron number")});
    state.a = wrapping_add(state.z, state.n);
    say(state, record().text("A, Z, N: ").integer(state.a).integer(state.z).integer(state.n));
    check_one_line(
        state, scheme, [] { return "the nucleus record (Z, N)"; },
        [&] { return fmt::format("Z {}, N {}", state.z, state.n); });
    if (!scheme.item_given(0) || !scheme.item_given(1))
        warn(state, warning_kind::empty_scheme, scheme, first_line(scheme),
             fmt::format("the nucleus record gives no value for {} (a '/' or a null value), so the nucleus is "
                         "Z = {}, N = {}: the mass number, the Weisskopf estimates and every file name follow from it",
                         !scheme.item_given(0) && !scheme.item_given(1) ? "Z and N"
                         : !scheme.item_given(0)                        ? "Z"
                                                                        : "N",
                         state.z, state.n));
}

// The count of decay channels (reaction types), 0 or more, and the channel records after it.
void read_decay_channels(model_state& state, record_reader& scheme) {
    scheme.read({item(state.number_reaction_types, "number of reaction types")});
    say(state, record().text("Number of reaction types: ").integer(state.number_reaction_types));
    check_one_line(
        state, scheme, [] { return "the number of decay channels"; },
        [&] { return std::to_string(state.number_reaction_types); });
    if (!scheme.item_given(0))
        warn(state, warning_kind::empty_scheme, scheme, first_line(scheme),
             fmt::format("the number of decay channels is not given (a '/' or a null value) and is taken as {}: "
                         "no decay channel is read",
                         state.number_reaction_types));
    if (state.number_reaction_types < 0)
        stop(state, record().text("Number of reaction types must not be negative. Check input."), scheme,
             first_line(scheme),
             fmt::format("the number of decay channels is {}; give the count of channel records that follow (0 or "
                         "more)",
                         state.number_reaction_types));
    read_reaction_types(state, scheme);
}

// The count of levels, and the level tables made for it. A count of 0 or less reads no level and
// runs the nucleus as if stable: warned about. Tables too large for the memory end the run naming
// the line of the count.
void read_level_count(model_state& state, record_reader& scheme) {
    scheme.read({item(state.number_levels, "number of levels")});
    say(state, record().text("Number of levels:").integer(state.number_levels));
    const long count_line = first_line(scheme);
    check_one_line(
        state, scheme, [] { return "the number of levels"; }, [&] { return std::to_string(state.number_levels); });
    if (state.number_levels <= 0)
        warn(state, warning_kind::empty_scheme, scheme, count_line,
             fmt::format("the number of levels is {}{}: no level is read, and the run writes the tables of a nucleus "
                         "without levels, as if stable, that the file does not describe; give the count of level "
                         "records",
                         state.number_levels, scheme.item_given(0) ? "" : " (not given: a '/' or a null value)"));
    try {
        create_level_tables(state, scheme.records_left());
    } catch (const run_failed& e) {
        throw run_failed(fmt::format("{}, line {}: {}", scheme.source(), count_line, e.what()));
    }
}

// Levels in strictly ascending energy, the ground state first: checked once the whole file is
// read, and the first level not above the one before it stops the run on its line.
void check_ascending_energies(model_state& state, const record_reader& scheme) {
    for (int i = 2; i <= state.number_levels; ++i)
        if (state.e_level(i - 1) >= state.e_level(i)) {
            auto at = [&](int k) {
                return fmt::format("{} keV (line {})", number_text(state.e_level(k)),
                                   state.warnings.level_line[static_cast<std::size_t>(k)]);
            };
            stop(state, record().text("Please sort levels according to energy."), scheme,
                 state.warnings.level_line[static_cast<std::size_t>(i)],
                 fmt::format("level {} of the file at {} is not above level {} at {}; list the levels in strictly "
                             "ascending energy (found after the whole file was read)",
                             i, at(i), i - 1, at(i - 1)));
        }
}

}  // namespace

memory_bound memory_available(const model_state& state) {
    long double available = static_cast<long double>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    if (available <= 0) available = 16.0L * 1024 * 1024 * 1024;
    const char* whose = "this machine's";
    if (state.allocation_ceiling > 0 && state.allocation_ceiling < available) {
        available = state.allocation_ceiling;
        whose = "the allowed";
    }
    // An address-space limit (ulimit -v, a batch system's memory limit) bounds what is left of it
    // beyond what the process already maps.
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        long double mapped = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            unsigned long pages = 0;
            if (std::fscanf(statm, "%lu", &pages) == 1)
                mapped = static_cast<long double>(pages) * sysconf(_SC_PAGESIZE);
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

std::string memory_text(long double bytes) { return fmt::format("{:.3g} GiB", bytes / (1024.0L * 1024.0L * 1024.0L)); }

void check_allocation(const model_state& state, const char* what, std::int64_t count, long double elements,
                      long double bytes_each) {
    long double bytes = elements * bytes_each;
    const memory_bound bound = memory_available(state);
    if (bytes > bound.bytes)
        throw run_failed(
            fmt::format("the level scheme's count of {}, {}, needs tables of about {}, more than {} {} "
                        "of memory",
                        what, count, memory_text(bytes), bound.whose, memory_text(bound.bytes)));
}

void read_levels(model_state& state) {
    record_reader scheme = state.decay_text ? record_reader(state.decay_file, *state.decay_text)
                                            : record_reader::open_old(state.decay_file);
    if (!state.decay_text) state.io.note_input(scheme.source());
    state.warnings.scheme_file = scheme.source();
    state.warnings.level_line.assign(1, 0);
    state.warnings.level_id.assign(1, -1);
    state.level_id.assign(1, -1);
    state.half_life_limit.assign(1, false);

    read_nucleus_record(state, scheme);
    read_decay_channels(state, scheme);
    read_level_count(state, scheme);
    block_values values;
    for (int i = 1; i <= state.number_levels; ++i) read_level_block(state, scheme, i, values);
    check_ascending_energies(state, scheme);
    read_spin_annotations(state, scheme.content(), state.warnings.level_line);
}

}  // namespace isorates
