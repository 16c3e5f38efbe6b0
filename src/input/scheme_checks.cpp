/*
 * Turns slips in a level scheme into warnings on state.warnings, each tied to a file and a line.
 * Only an unusable isomer time cut stops the run here. check_spin_and_parity and check_time_cut
 * judge single records while the scheme is read. keep_half_life_limits and check_network need the
 * completed network, because they sum lambda_transition and lambda_decay over every level. The
 * helpers in the anonymous namespace format numbers, look up a level's line and ID in the
 * warnings' level_line and level_id tables, and build the "level ID … (E keV, J±)" text that every
 * network message uses.
 */
#include "input/scheme_checks.hpp"

#include <fmt/format.h>

#include <cmath>

#include "textio/run_outcome.hpp"
#include "textio/record_reader.hpp"

namespace isorates {

// The g format drops trailing zeros and switches to an exponent for very large or very small
// values. For example, 600.0 prints as "600" and 3.5e-9 as "3.5e-09". NaN and infinity print as
// "nan" and "inf".
std::string number_text(double value) { return fmt::format("{:.6g}", value); }

std::string percent_text(double share) { return fmt::format("{:.3g}%", 100 * share); }

namespace {

// NaN compares false both ways, so NaN and 0 both give "?". This is the same no-sign case that
// check_spin_and_parity warns about.
std::string parity_sign(double parity) { return parity > 0 ? "+" : parity < 0 ? "-" : "?"; }

// A level past the end of the recorded lines gives "?" instead of reading out of range. So does a
// negative level, which the cast to size_t turns into a huge index.
std::string line_of(const model_state& state, int level) {
    const auto& lines = state.warnings.level_line;
    return static_cast<std::size_t>(level) < lines.size() ? std::to_string(lines[static_cast<std::size_t>(level)])
                                                          : "?";
}

// The same lookup as line_of, but it returns 0 for an unknown level, since warnings.add takes a
// number.
long level_line(const model_state& state, int level) {
    const auto& lines = state.warnings.level_line;
    return static_cast<std::size_t>(level) < lines.size() ? lines[static_cast<std::size_t>(level)] : 0;
}

std::string id_of(const model_state& state, int level) {
    const auto& ids = state.warnings.level_id;
    return static_cast<std::size_t>(level) < ids.size() ? std::to_string(ids[static_cast<std::size_t>(level)]) : "?";
}

// "level ID 17 (147.86 keV, 8-)"
std::string describe(const model_state& state, int level) {
    return fmt::format("level ID {} ({} keV, {}{})", id_of(state, level), number_text(state.e_level(level)),
                       number_text(state.j_level(level)), parity_sign(state.p_level(level)));
}

// Every network check reports against the scheme file itself. The record checks below instead take
// the file from their caller or their reader.
void warn(model_state& state, warning_kind kind, long line, const std::string& text) {
    state.warnings.add(kind, state.warnings.scheme_file, line, text);
}

// Sum of every gamma and decay rate of a level in the completed network.
double total_rate(const model_state& state, int i) {
    // j runs over all levels, i itself included, so a self gamma counts in the total. For example,
    // gammas of 3 /s down and 1 /s to itself plus a decay of 1 /s give 5 /s.
    double total = 0;
    for (int j = 1; j <= state.number_levels; ++j) total += state.lambda_transition(i, j);
    for (int r = 1; r <= state.number_reaction_types; ++r) total += state.lambda_decay(i, r);
    return total;
}

void check_self_gammas(model_state& state) {
    for (const auto& [i, line] : state.warnings.self_gammas) {
        double down = 0;
        // Only gammas to lower levels count as the way down, and ln2/down is the half-life those
        // gammas alone would give. For example, 0.5 /s down prints as 1.39 s. With no gamma down,
        // down stays 0 and the half-life prints as "inf".
        for (int j = 1; j < i; ++j) down += state.lambda_transition(i, j);
        const double total = total_rate(state, i);
        warn(state, warning_kind::self_gamma, line,
             fmt::format("gamma of {} to itself, which leads nowhere: it takes {} of the level's decay, and its "
                         "gammas down, filled in by Weisskopf estimates where the file gives none, add up to a "
                         "half-life of {} s against the level's {} s; the effective rates take those",
                         describe(state, i), percent_text(state.lambda_transition(i, i) / total),
                         number_text(ln2 / down), number_text(ln2 / state.lambda(i))));
    }
}

// The effective rates leave a long-lived level only by thermal excitation to a short-lived level
// (or by a direct gamma to another long-lived one): a gamma from it down to a short-lived level is
// on no path they count. Shares below this are too small to change a result.
constexpr double negligible_share = 1e-6;

void check_isomer_gammas(model_state& state) {
    // Starts at 2, since level 1 has no level below it.
    for (int i = 2; i <= state.number_levels; ++i) {
        if (!is_long_lived(state, i)) continue;
        double left_out = 0, largest = 0;
        int target = 0;
        for (int j = 1; j < i; ++j) {
            // Gammas to other long-lived levels lie on a counted path, so they stay out of the
            // sum.
            if (is_long_lived(state, j)) continue;
            const double rate = state.lambda_transition(i, j);
            left_out += rate;
            // The strict > keeps the first, lowest level among equal largest rates. target stays 0
            // only when no rate is positive, and the test below skips that case.
            if (rate > largest) largest = rate, target = j;
        }
        // For example, 2e-3 /s left out of a total of 1 /s is a share of 0.2%, well above 1e-6, so
        // it is said. Written with negations, the test also skips a NaN share.
        const double share = left_out / total_rate(state, i);
        if (!(left_out > 0) || !(share >= negligible_share)) continue;
        warn(state, warning_kind::isomer_gamma_to_short_lived, level_line(state, i),
             fmt::format("long-lived {} decays by gamma to short-lived levels below it (mostly {}) at {} /s, {} of "
                         "its decay; the effective rates leave this path out, so its rates to the long-lived levels "
                         "below come out too small; --all-paths counts it",
                         describe(state, i), describe(state, target), number_text(left_out), percent_text(share)));
    }
}

void check_equal_spins(model_state& state) {
    // Every qualifying pair is counted, but only the first is named, so the whole scheme gets one
    // warning.
    int count = 0, first_hi = 0, first_lo = 0;
    for (int i = 2; i <= state.number_levels; ++i) {
        const double spin = state.j_level(i);
        // A spin of 0 is skipped because 0 to 0 has no multipole at all. A NaN spin is skipped
        // because it equals nothing.
        if (!(spin > 0)) continue;
        // j runs down from the next lower level. So the pair named first is the lowest i with its
        // nearest equal-spin level below.
        for (int j = i - 1; j >= 1; --j)
            if (state.j_level(j) == spin && state.lambda_transition(i, j) == 0) {
                if (count++ == 0) first_hi = i, first_lo = j;
            }
    }
    if (count == 0) return;
    // A count of 1 reads "1 gamma transition is"; a count of 3 reads "3 gamma transitions are".
    warn(state, warning_kind::equal_spin, level_line(state, first_hi),
         fmt::format("{} gamma transition{} between levels of equal spin J > 0, not given in the file (the first: "
                     "{} to {}); the Weisskopf estimate takes the spin difference as multipolarity and gives them "
                     "nothing, so they count as zero, a fast M1 too; --lowest-multipole estimates them as E1 or M1",
                     count, count == 1 ? " is" : "s are", describe(state, first_hi), describe(state, first_lo)));
}

void check_half_integer_differences(model_state& state) {
    for (int i = 2; i <= state.number_levels; ++i)
        for (int j = i - 1; j >= 1; --j) {
            // fmod by 1 keeps the fractional part of the difference. Spins 3.5 and 1 differ by
            // 2.5, which leaves 0.5 and is warned. Spins 3.5 and 1.5 differ by 2, which leaves 0
            // and passes. A NaN or infinite spin is skipped.
            const double difference = std::fabs(state.j_level(i) - state.j_level(j));
            if (!std::isfinite(difference) || std::fmod(difference, 1.0) == 0) continue;
            // When this kind is not shown, each pair is only added to the kind's count. Otherwise
            // each pair gets a warning of its own.
            if (!state.warnings.shows(warning_kind::inconsistent_spins)) {
                state.warnings.count_more(warning_kind::inconsistent_spins, state.warnings.scheme_file);
                continue;
            }
            warn(state, warning_kind::inconsistent_spins, level_line(state, i),
                 fmt::format("{} and {} below it differ in spin by {}, which no photon carries: with "
                             "--lowest-multipole the pair gets no Weisskopf estimate; check the spins (line {})",
                             describe(state, i), describe(state, j), number_text(difference), line_of(state, j)));
        }
}

}  // namespace

void keep_half_life_limits(model_state& state) {
    auto& limit = state.half_life_limit;
    // Grows the flags so they can be indexed up to number_levels, with index 0 unused and new
    // entries false. A negative level count leaves a single entry.
    limit.resize(static_cast<std::size_t>(state.number_levels > 0 ? state.number_levels : 0) + 1, false);
    for (int i = 1; i <= state.number_levels; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const bool given = k < state.half_life_given.size() && state.half_life_given[k];
        // A flag set earlier survives only if the level's half-life was given and the level is
        // long-lived in the completed network. Otherwise it is cleared here, so half_life_limit
        // holds only the limits that are kept.
        limit[k] = limit[k] && given && is_long_lived(state, i);
        if (!limit[k]) continue;
        // The rates take the partial rates of the completion; the level's own decay constant stays
        // the given one, and only counts it long-lived.
        const double total = total_rate(state, i), bound = state.lambda(i);
        std::string text = fmt::format(
            "{} gives a half-life of {} s but no gamma and no decay channel: nothing was seen to decay, so the "
            "half-life is read as a lower limit (> {} s); the rates take its estimated gammas, ",
            describe(state, i), number_text(ln2 / bound), number_text(ln2 / bound));
        if (!(total > 0))
            text += "which are none: it never decays in them, as the limit allows";
        else if (total <= bound)
            text += fmt::format("{} /s in all (half-life {} s), which the limit allows", number_text(total),
                                number_text(ln2 / total));
        else
            text += fmt::format(
                "{} /s in all (half-life {} s), faster than the limit allows: its rates come out too fast; give the "
                "level's gammas, or a structure file strength, slow enough for the limit",
                number_text(total), number_text(ln2 / total));
        warn(state, warning_kind::half_life_limit, level_line(state, i), text);
    }
}

void check_spin_and_parity(model_state& state, const std::string& file, long line, std::int32_t level_id, double spin,
                           double parity) {
    const std::string level = fmt::format("level ID {}", level_id);
    // Twice any allowed spin is a whole number. 3.5 gives 7 and passes, while 1.25 gives 2.5 and
    // fails the third test.
    const double twice = 2 * spin;
    std::string problem;
    // The tests run in order and only the first problem is said. So a negative spin, for example,
    // is never also tested against A.
    if (std::isnan(spin) || std::isinf(spin)) {
        problem =
            "is not a finite number: its statistical weight 2J+1 and every Weisskopf estimate with this level "
            "are not numbers";
    } else if (spin < 0) {
        problem = fmt::format(
            "is negative: its statistical weight 2J+1 = {} makes the thermal excitation rates into the level "
            "negative or zero",
            number_text(twice + 1));
    } else if (std::fmod(twice, 1.0) != 0) {
        problem =
            "is neither a whole nor a half-whole number: the spin differences to the other levels, the "
            "multipolarities of its Weisskopf estimates, are no possible multipolarities";
    } else if (state.a > 0 && std::fmod(twice, 2.0) != static_cast<double>(state.a % 2)) {
        problem = fmt::format(
            "{}, but A = {} {}: the spin differences to the other levels come out half-integer and their Weisskopf "
            "estimates take a multipolarity such as 0.5",
            state.a % 2 == 0 ? "is half-integer" : "is a whole number", state.a,
            state.a % 2 == 0 ? "is even, where every spin is a whole number"
                             : "is odd, where every spin is half-integer");
    }
    if (!problem.empty())
        state.warnings.add(warning_kind::spin, file, line,
                           fmt::format("spin {} of {} {}", number_text(spin), level, problem));

    // Exactly +1 and -1 are the only values that pass without a word.
    if (parity == 1 || parity == -1) return;
    std::string meaning;
    // Any nonzero number, 600 for instance, still has a sign. 0 and NaN fail both comparisons and
    // get the second message.
    if (parity > 0 || parity < 0)
        meaning = fmt::format(
            "only its sign counts, so it is taken as {}; a value like this is often a half-life or another value "
            "typed into the parity column",
            parity_sign(parity));
    else
        meaning =
            "0 (or not a number) has no sign and counts as a change of parity toward every level, so the "
            "Weisskopf estimates with this level may take the wrong kind (electric for magnetic)";
    state.warnings.add(warning_kind::parity, file, line,
                       fmt::format("parity {} of {} is not +1 or -1: {}", number_text(parity), level, meaning));
}

void check_time_cut(model_state& state, const record_reader& reader, std::size_t index) {
    // A record that spans several lines is reported at the line where its statement began. When
    // the reader knows no such line (0 or less), the current line is used.
    const long first = reader.statement_first_line() > 0 ? reader.statement_first_line() : reader.line();
    // A missing value is said as a warning with whatever state.time_cut holds, and it is not
    // tested further.
    if (!reader.item_given(index)) {
        state.warnings.add(
            warning_kind::time_cut, reader.source(), first,
            fmt::format("the isomer time cut is not given (a '/' or a null value in its place) and is taken as {} "
                        "s: every level then counts as long-lived, no short-lived level connects them, and the "
                        "effective rates are the direct gamma rates alone; give the time cut in seconds",
                        number_text(state.time_cut)));
        return;
    }
    // Levels that live longer than the cut are the long-lived ones. Below 0 or NaN no level is,
    // at infinity none either (the cut's decay constant is 0), and a run would write tables of no
    // long-lived level, or a rate of 0 and a half-life of infinity, with status 0. A subnormal cut
    // has an infinite decay constant, as 0 has.
    if (!(state.time_cut > 0) || !std::isfinite(state.time_cut) || !std::isfinite(ln2 / state.time_cut))
        throw run_failed(
            fmt::format("{}, line {}: isomer time cut {} s: give the time cut in seconds, a finite "
                        "number above 0 (levels that live longer count as long-lived)",
                        reader.source(), reader.line(), number_text(state.time_cut)));
    // The value was read past the statement's first line, so the message names both lines.
    if (reader.line() > first)
        state.warnings.add(warning_kind::shifted_record, reader.source(), first,
                           fmt::format("the isomer time cut is taken from line {} (read as {} s): its record on "
                                       "line {} ends before it; give Z, N and the time cut on the first line",
                                       reader.line(), number_text(state.time_cut), first));
}

void check_network(model_state& state) {
    // Self and isomer gammas are checked in every run. With --lowest-multipole, equal spins get an
    // E1 or M1 estimate, so only half-integer differences are left to check. Without it, equal
    // spins get nothing, and that is what is checked.
    check_self_gammas(state);
    check_isomer_gammas(state);
    if (state.lowest_multipole)
        check_half_integer_differences(state);
    else
        check_equal_spins(state);
}

}  // namespace isorates
