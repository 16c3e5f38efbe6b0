#include "input/run_budget.hpp"

#include <fmt/format.h>

#include <sys/statvfs.h>

#include <string>

#include "input/level_scheme.hpp"  // memory_text
#include "textio/run_outcome.hpp"
#include "textio/record.hpp"

namespace isorates {

namespace {

// Bytes of one record as the output writes it, with its line feed.
long double record_bytes(const record& rec) { return static_cast<long double>(rec.body().size()) + 1; }

// The Weisskopf log of this level scheme: its records for the estimated half-lives and gammas, and
// the overview of the levels.
long double weisskopf_log_bytes(const model_state& state) {
    const int n = state.number_levels;
    const int rows = state.transition.rows() < n ? state.transition.rows() : n;
    long double pairs = 0, estimated_levels = 0;
    for (int i = 1; i <= rows; ++i) {
        const double* row = state.transition.row(i);
        for (int j = 1; j < i; ++j) pairs += row[j] == 0;
        estimated_levels += state.lambda(i) == -1.0;
    }
    const long double half_life = record_bytes(record().text("Weisskopf - half life time:").real(1.0).text(" s"));
    const long double gamma = record_bytes(record()
                                               .text("Will assume Weisskopf approximation for transition of state")
                                               .integer(1)
                                               .text(" to state")
                                               .integer(1));
    const long double level =
        record_bytes(record().text("Will assume Weisskopf approximation for half-live of state").integer(1));
    const long double overview = record_bytes(
        record().text("Level ").integer(1).text(" - intermediate state, half-life time: ").real(1.0).text(" s"));
    return pairs * (gamma + half_life) + estimated_levels * (level + half_life) + (n + 4) * overview;
}

// Bytes of a rate table: its header and 1000 rows (the nucleus table has wider rows).
constexpr long double table_bytes = 53054;
constexpr long double nucleus_table_bytes = 131098;

std::string bytes_text(long double bytes) {
    if (bytes >= 1024.0L * 1024 * 1024) return memory_text(bytes);
    return fmt::format("{:.3g} MiB", bytes / (1024.0L * 1024.0L));
}

// The directory the run writes into, as its first output file names it.
std::string output_directory(const model_state& state) {
    const std::string& general = state.general_file;
    const std::size_t slash = general.rfind('/');
    return slash == std::string::npos ? "." : general.substr(0, slash + 1);
}

// Ends the run when `total` bytes of new files do not fit on the output directory's file system.
// (A file size limit, ulimit -f, is left to the writes: the one that passes it fails with EFBIG
// and the run ends naming that file.)
void check_disk(const model_state& state, long double total, const std::string& what) {
    const std::string dir = output_directory(state);
    struct statvfs disk {};
    if (::statvfs(dir.c_str(), &disk) != 0 || disk.f_blocks == 0) return;  // no figure to go by
    const long double free_bytes = static_cast<long double>(disk.f_bavail) * disk.f_frsize;
    if (total > free_bytes)
        throw run_failed(
            fmt::format("{} would write about {} into \"{}\", more than the {} free on its file system "
                        "(the earlier files are replaced only when the run completes): make room, or "
                        "write into another directory",
                        what, bytes_text(total), dir, bytes_text(free_bytes)));
}

}  // namespace

void check_run_fits(const model_state& state) {
    const long double log = weisskopf_log_bytes(state);
    check_disk(state, log, fmt::format("the Weisskopf log of the level scheme's {} levels", state.number_levels));
}

void check_tables_fit(const model_state& state) {
    const long double long_lived = state.number_isomers > 0 ? state.number_isomers : 0;
    const long double channels = state.number_reaction_types > 0 ? state.number_reaction_types : 0;
    long double tables =
        long_lived * channels * table_bytes + long_lived * (long_lived - 1) * table_bytes + nucleus_table_bytes;
    if (state.all_paths) tables *= 2;
    const long double total = tables + weisskopf_log_bytes(state);
    check_disk(state, total,
               fmt::format("the rate tables of {} long-lived levels and {} channels, with the Weisskopf log,",
                           state.number_isomers, state.number_reaction_types));
}

}  // namespace isorates
