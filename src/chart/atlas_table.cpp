/*
 * Writes and reads the rows of atlas.csv, and keeps in memory the rates of one nuclide's run that
 * its rows are made from. On the table side, atlas_csv_header and atlas_csv_line emit the cells in
 * the fixed order of `columns`, followed by the uncertainty cells. parse_atlas_csv_line splits a
 * line, pads the shorter layouts of older files to the current one, and converts the cells back
 * into an atlas_row. On the rate side, decay_sum and thermalized_at read the state's rate tables
 * by either method. atlas_rate_record::take must be called once per temperature, from kT = 1 keV
 * upward, before thermalization, nucleus_half_life or slowest_mode_rates_kt30 read what it stored.
 */
#include "chart/atlas_table.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "output/rate_tables.hpp"
#include "textio/run_outcome.hpp"

namespace isorates {

namespace {

// The order here must match fields_of and the indices used by parse_atlas_csv_line; new columns go
// only at the end, so the first 23 keep their positions.
constexpr const char* columns[] = {
    "nuclide",
    "Z",
    "N",
    "levels",
    "long_lived",
    "isomer_keV",
    "isomer_spin_parity",
    "isomer_half_life_s",
    "therm_kT_two_step",
    "therm_kT_all_paths",
    "half_life_kT10_s",
    "half_life_kT30_s",
    "half_life_kT86_s",
    "status",
    "message",
    "ground_spin_parity",
    "ground_half_life_s",
    "ripl_file",
    "import_warnings",
    // Appended, so that readers of the columns above keep working.
    "isomer_half_life_source",
    "ground_half_life_source",
    "long_lived_by_estimates",
    "half_life_slowest_mode_kT30_s",
    "two_step_valid_to_kT",
};
// The columns of an atlas.csv written before two_step_valid_to_kT, whose rows still read.
constexpr std::size_t columns_before_validity = 23;
// Counts the names above, 24 at present.
constexpr std::size_t column_count = sizeof columns / sizeof columns[0];

// With --uncertainty, after every column above.
constexpr const char* uncertainty_columns[] = {
    "therm_kT_two_step_p16",
    "therm_kT_two_step_p50",
    "therm_kT_two_step_p84",
    "therm_kT_all_paths_p16",
    "therm_kT_all_paths_p50",
    "therm_kT_all_paths_p84",
    "estimated_share_g_to_m_kT30",
    "estimated_share_m_to_g_kT30",
    // Appended, as above.
    "therm_kT_two_step_central_percentile",
    "therm_kT_all_paths_central_percentile",
};
// The uncertainty columns of an atlas.csv written before the central percentiles.
constexpr std::size_t uncertainty_columns_before_rank = 8;
// Counts the names above, 10 at present, so a full row with uncertainty has 34 cells.
constexpr std::size_t uncertainty_column_count = sizeof uncertainty_columns / sizeof uncertainty_columns[0];

// Line breaks become blanks first, so every row stays on one line of the file. Only a comma or a
// quote then forces quoting, with each quote doubled: a"b,c becomes "a""b,c".
std::string quoted(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    if (text.find_first_of(",\"") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// An absent value writes an empty cell, which to_optional reads back as absent.
std::string number(const std::optional<int>& value) { return value ? std::to_string(*value) : std::string(); }

// Gives exactly column_count cells, in the order of `columns`.
std::vector<std::string> fields_of(const atlas_row& r) {
    return {r.nuclide,
            std::to_string(r.z),
            std::to_string(r.n),
            std::to_string(r.levels),
            std::to_string(r.long_lived),
            r.isomer_kev,
            r.isomer_spin_parity,
            r.isomer_half_life_s,
            number(r.therm_two_step),
            number(r.therm_all_paths),
            r.half_life_kt10_s,
            r.half_life_kt30_s,
            r.half_life_kt86_s,
            r.status,
            r.message,
            r.ground_spin_parity,
            r.ground_half_life_s,
            r.ripl_file,
            std::to_string(r.import_warnings),
            r.isomer_half_life_source,
            r.ground_half_life_source,
            r.long_lived_by_estimates,
            r.half_life_slowest_mode_kt30_s,
            r.two_step_valid_kt};
}

// Succeeds only when the whole text is one integer: "12x", "" and " 12" all fail, as does a
// leading '+', which from_chars does not accept.
bool to_int(const std::string& text, int& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// An empty cell is valid and means no value; anything else must be a whole integer.
bool to_optional(const std::string& text, std::optional<int>& value) {
    if (text.empty()) {
        value.reset();
        return true;
    }
    int v = 0;
    if (!to_int(text, v)) return false;
    value = v;
    return true;
}

}  // namespace

std::string atlas_csv_header(bool with_uncertainty) {
    std::string out;
    for (std::size_t i = 0; i < column_count; ++i) {
        if (i != 0) out += ',';
        out += columns[i];
    }
    // The uncertainty names come after every base column, matching the order in which
    // atlas_csv_line appends the cells.
    if (with_uncertainty)
        for (const char* column : uncertainty_columns) out.append(",").append(column);
    return out + "\n";
}

std::string atlas_csv_line(const atlas_row& row, bool with_uncertainty) {
    std::string out;
    std::vector<std::string> fields = fields_of(row);
    // A row without uncertainty still gets ten empty cells from a default `sampled`, so every line
    // under the same header has the same number of cells.
    if (with_uncertainty) {
        const atlas_row::sampled none;
        const atlas_row::sampled& u = row.uncertainty ? *row.uncertainty : none;
        fields.insert(fields.end(), std::begin(u.therm_two_step), std::end(u.therm_two_step));
        fields.insert(fields.end(), std::begin(u.therm_all_paths), std::end(u.therm_all_paths));
        fields.push_back(u.share_up_kt30);
        fields.push_back(u.share_down_kt30);
        fields.push_back(u.therm_two_step_central);
        fields.push_back(u.therm_all_paths_central);
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) out += ',';
        out += quoted(fields[i]);
    }
    return out + "\n";
}

// A quote opens a quoted field only as the first character of a cell. After its closing quote, any
// further characters are appended as they are, and was_quoted stops a second quote from reopening
// it. Reading stops at the first line break.
bool parse_atlas_csv_line(const std::string& line, atlas_row& row) {
    std::vector<std::string> f;
    std::string current;
    bool in_quotes = false, was_quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (in_quotes) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                current += '"';
                ++i;
            } else if (c == '"') {
                in_quotes = false;
            } else {
                current += c;
            }
        } else if (c == '"' && current.empty() && !was_quoted) {
            in_quotes = was_quoted = true;
        } else if (c == ',') {
            f.push_back(current);
            current.clear();
            was_quoted = false;
        } else if (c == '\n' || c == '\r') {
            break;
        } else {
            current += c;
        }
    }
    // A quote that is never closed means the line is not a row.
    if (in_quotes) return false;
    f.push_back(current);
    // Rows written before two_step_valid_to_kT or before the central percentiles still read, with
    // those cells empty.
    if (f.size() == columns_before_validity || f.size() == columns_before_validity + uncertainty_columns_before_rank)
        f.insert(f.begin() + columns_before_validity, std::string());
    // Older layouts are padded to the current one. 23 cells gain an empty cell at index 23 and
    // become 24. 31 cells (23 + 8) become 32 by that insert, then 34 here, which adds the two
    // empty central-percentile cells. A file with 32 cells reaches this step directly.
    if (f.size() == column_count + uncertainty_columns_before_rank) f.resize(column_count + uncertainty_column_count);
    // Any other cell count, for instance a line from some other CSV, is rejected.
    if (f.size() != column_count && f.size() != column_count + uncertainty_column_count) return false;
    atlas_row r;
    r.nuclide = f[0];
    // The integer cells must parse; the two thermalization cells may also be empty. The row is
    // built in a local, so `row` is untouched when false is returned.
    if (!to_int(f[1], r.z) || !to_int(f[2], r.n) || !to_int(f[3], r.levels) || !to_int(f[4], r.long_lived) ||
        !to_optional(f[8], r.therm_two_step) || !to_optional(f[9], r.therm_all_paths) ||
        !to_int(f[18], r.import_warnings))
        return false;
    r.isomer_kev = f[5];
    r.isomer_spin_parity = f[6];
    r.isomer_half_life_s = f[7];
    r.half_life_kt10_s = f[10];
    r.half_life_kt30_s = f[11];
    r.half_life_kt86_s = f[12];
    r.status = f[13];
    r.message = f[14];
    r.ground_spin_parity = f[15];
    r.ground_half_life_s = f[16];
    r.ripl_file = f[17];
    r.isomer_half_life_source = f[19];
    r.ground_half_life_source = f[20];
    r.long_lived_by_estimates = f[21];
    r.half_life_slowest_mode_kt30_s = f[22];
    r.two_step_valid_kt = f[23];
    if (f.size() > column_count) {
        atlas_row::sampled u;
        for (std::size_t q = 0; q < 3; ++q) {
            u.therm_two_step[q] = f[column_count + q];
            u.therm_all_paths[q] = f[column_count + 3 + q];
        }
        u.share_up_kt30 = f[column_count + 6];
        u.share_down_kt30 = f[column_count + 7];
        u.therm_two_step_central = f[column_count + 8];
        u.therm_all_paths_central = f[column_count + 9];
        // A row written without them (blank) has none.
        bool any = false;
        // Only a non-blank uncertainty cell sets `uncertainty`. A row written with ten blank cells
        // therefore reads back as having none, as it had before it was written.
        for (std::size_t k = column_count; k < f.size(); ++k) any = any || !f[k].empty();
        if (any) r.uncertainty = u;
    }
    row = std::move(r);
    return true;
}

namespace {

// Marks a transition for which the run has no table, so it can be told apart from a rate of 0.
constexpr double absent = std::numeric_limits<double>::quiet_NaN();

template <typename Rates>
double decay_sum_of(const model_state& state, const Rates& rates, int level) {
    double sum = 0.0;
    for (int r = 1; r <= state.number_reaction_types; ++r)
        if (const rate_table* table = state.tables.find(table_kind::decay, level, r)) sum += table_value(*table, rates);
    return sum;
}

template <typename Rates>
double transition_of(const model_state& state, const Rates& rates, int from, int to) {
    const rate_table* table = state.tables.find(table_kind::transition, from, to);
    return table == nullptr ? absent : table_value(*table, rates);
}

}  // namespace

double decay_sum(const model_state& state, const rates_at_kt& rates, bool all_paths, int level) {
    // `rates` itself holds the two-step rates; its all_paths member holds the rates over all
    // paths.
    return all_paths ? decay_sum_of(state, rates.all_paths, level) : decay_sum_of(state, rates, level);
}

bool thermalized_at(const model_state& state, const rates_at_kt& rates, bool all_paths, int isomer) {
    auto transition = [&](int from, int to) {
        return all_paths ? transition_of(state, rates.all_paths, from, to) : transition_of(state, rates, from, to);
    };
    // Passes the rates to the thermalized criterion in this order: ground to isomer, isomer to
    // ground, ground decay, isomer decay.
    return thermalized(transition(1, isomer), transition(isomer, 1), decay_sum(state, rates, all_paths, 1),
                       decay_sum(state, rates, all_paths, isomer));
}

std::optional<std::size_t> atlas_rate_record::index_of(int level) const {
    // This is a binary search, so levels_ must stay sorted and unique, as take leaves it.
    const auto at = std::lower_bound(levels_.begin(), levels_.end(), level);
    if (at == levels_.end() || *at != level) return std::nullopt;
    return static_cast<std::size_t>(at - levels_.begin());
}

void atlas_rate_record::take(const model_state& state, const rates_at_kt& rates) {
    // The first call fixes the level list from every decay and transition table. Every later block
    // of n values per temperature is laid out by this list, so later calls must see the same
    // tables.
    if (taken_ == 0) {
        for (const rate_table& table : state.tables.tables())
            if (table.kind == table_kind::decay || table.kind == table_kind::transition) levels_.push_back(table.level);
        std::sort(levels_.begin(), levels_.end());
        levels_.erase(std::unique(levels_.begin(), levels_.end()), levels_.end());
        has_ground_ = index_of(1).has_value();
    }
    // Starting from kT = 1 keV, taken_ equals the kT of the temperature just taken.
    ++taken_;
    const std::size_t n = levels_.size();
    for (int m = 0; m < 2; ++m) {
        const bool all_paths = m == 1;
        // Without all-paths rates, methods_[1] stays empty, and thermalization refuses the
        // all-paths method.
        if (all_paths && !state.all_paths) continue;
        per_method& into = methods_[m];
        for (const int level : levels_) {
            into.decay.push_back(decay_sum(state, rates, all_paths, level));
            // Transitions are kept only between the ground state and another level; any other
            // entry is NaN, so each block still holds n values.
            const bool pair = has_ground_ && level != 1;
            into.from_ground.push_back(!pair       ? absent
                                       : all_paths ? transition_of(state, rates.all_paths, 1, level)
                                                   : transition_of(state, rates, 1, level));
            into.to_ground.push_back(!pair       ? absent
                                     : all_paths ? transition_of(state, rates.all_paths, level, 1)
                                                 : transition_of(state, rates, level, 1));
        }
    }
    // Converts the effective rate to a half-life with ln2 / rate, so entry kt - 1 belongs to kT
    // keV.
    if (state.all_paths) nucleus_half_life_.push_back(ln2 / rates.all_paths.nucleus.effective);
    // The thirtieth call is kT = 30 keV. The full n x n matrix is stored only here, and a pair of
    // levels without a table keeps 0.
    if (taken_ == 30 && state.all_paths) {
        transition_kt30_.assign(n * n, 0.0);
        decay_kt30_.assign(n, 0.0);
        for (std::size_t a = 0; a < n; ++a) {
            decay_kt30_[a] = decay_sum(state, rates, true, levels_[a]);
            for (std::size_t b = 0; b < n; ++b) {
                if (a == b) continue;
                if (const rate_table* t = state.tables.find(table_kind::transition, levels_[a], levels_[b]))
                    transition_kt30_[a * n + b] = table_value(*t, rates.all_paths);
            }
        }
    }
}

thermalization_rates atlas_rate_record::thermalization(bool all_paths, int isomer) const {
    const std::optional<std::size_t> at = index_of(isomer);
    const per_method& from = methods_[all_paths ? 1 : 0];
    const std::size_t n = levels_.size();
    // Throws when the isomer has no tables, is the ground state itself, or there is no ground
    // state, or when this method was never recorded. With nothing taken yet, it returns empty
    // vectors.
    if (!at || isomer == 1 || !has_ground_ || (taken_ > 0 && from.decay.empty()))
        throw run_failed(fmt::format("the run has no {}rate tables between the ground state and level {}",
                                     all_paths ? "all-paths " : "", isomer));
    thermalization_rates rates;
    const std::size_t g = *index_of(1);
    // Entry k * n + a belongs to the (k + 1)-th temperature and to levels_[a].
    for (int k = 0; k < taken_; ++k) {
        const std::size_t row = static_cast<std::size_t>(k) * n;
        // A missing table in either direction fails the run, rather than letting NaN reach the
        // criterion.
        if (std::isnan(from.from_ground[row + *at]) || std::isnan(from.to_ground[row + *at]))
            throw run_failed(
                fmt::format("the run has no transition table between the ground state and level {}", isomer));
        rates.ground_to_isomer.push_back(from.from_ground[row + *at]);
        rates.isomer_to_ground.push_back(from.to_ground[row + *at]);
        rates.ground_decay.push_back(from.decay[row + g]);
        rates.isomer_decay.push_back(from.decay[row + *at]);
    }
    return rates;
}

std::optional<double> atlas_rate_record::nucleus_half_life(int kt) const {
    // kT 1 maps to index 0. A kT beyond the temperatures taken, or a run without all-paths rates,
    // gives nothing.
    if (kt < 1 || static_cast<std::size_t>(kt) > nucleus_half_life_.size()) return std::nullopt;
    return nucleus_half_life_[static_cast<std::size_t>(kt - 1)];
}

void atlas_rate_record::slowest_mode_rates_kt30(const std::vector<int>& levels, std::vector<double>& transition,
                                                std::vector<double>& decay) const {
    const std::size_t n = levels.size(), kept = levels_.size();
    transition.assign(n * n, 0.0);
    decay.assign(n, 0.0);
    // Before kT = 30 keV has been taken, both outputs stay all zero.
    if (decay_kt30_.empty()) return;
    for (std::size_t a = 0; a < n; ++a) {
        const std::optional<std::size_t> ka = index_of(levels[a]);
        // A requested level that the run has no tables for keeps 0 in its row and column.
        if (!ka) continue;
        decay[a] = decay_kt30_[*ka];
        for (std::size_t b = 0; b < n; ++b) {
            const std::optional<std::size_t> kb = index_of(levels[b]);
            if (a == b || !kb) continue;
            // The stored matrix has a stride of levels_.size(), not n, because `levels` may be a
            // subset of the stored levels or list them in another order.
            transition[a * n + b] = transition_kt30_[*ka * kept + *kb];
        }
    }
}

}  // namespace isorates
