#pragma once
// What the reading of the input found that the run goes on with but a user must hear about, each as
// one line "FILE, line N: what was found; what it means for the results". They go to standard
// error as they are found, never to standard output, so every specified output stays as it is. Of
// each kind the first 20 are shown; the rest are counted, and finish() says how many.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "textio/run_environment.hpp"

namespace isorates {

enum class warning_kind {
    unknown_gamma_target,         // a gamma to a level ID not read before: dropped, its weight still counts
    parity,                       // a parity other than +1 or -1
    spin,                         // a negative spin, or one that does not fit the mass number
    shifted_record,               // a record that takes values from the next line
    self_gamma,                   // a gamma from a level to itself
    empty_scheme,                 // a level count of 0 or less, counts or nucleus read as null
    weights,                      // weights negative, zero over all records, or not a number
    time_cut,                     // the isomer time cut read as null (or from another line)
    isomer_gamma_to_short_lived,  // a long-lived level decaying by gamma to a short-lived one below
    equal_spin,                   // transitions between levels of equal spin without an estimate
    inconsistent_spins,           // --lowest-multipole: a half-integer spin difference
    half_life_limit,              // a half-life with nothing to decay by: read as a lower limit
    stop,                         // a stop of the level scheme checks, with file and line
    count_
};

class input_warnings {
public:
    static constexpr int shown_per_kind = 20;

    // Where the lines go as they are found: standard error in a run; the check mode keeps them to
    // list them after its table (nullptr: kept only).
    std::FILE* sink = stderr;

    // One warning; `line` 0 when no line can be named.
    void add(warning_kind kind, const std::string& file, long line, const std::string& text) {
        const auto k = static_cast<std::size_t>(kind);
        if (++counts_[k] > shown_per_kind) {
            if (last_file_[k].empty()) last_file_[k] = file;
            return;
        }
        last_file_[k] = file;
        emit(file + (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": " + text);
    }

    // Whether a warning of this kind would still be shown: past the limit only counted, so a
    // check over many pairs of levels need not compose texts nobody sees.
    bool shows(warning_kind kind) const { return counts_[static_cast<std::size_t>(kind)] < shown_per_kind; }
    // Counts one warning of this kind beyond the limit, without its text.
    void count_more(warning_kind kind, const std::string& file) {
        const auto k = static_cast<std::size_t>(kind);
        ++counts_[k];
        if (last_file_[k].empty()) last_file_[k] = file;
    }

    // For every kind with more than 20 warnings, one line with the count not shown. Said once.
    void finish() {
        for (std::size_t k = 0; k < counts_.size(); ++k) {
            if (counts_[k] <= shown_per_kind || summarised_[k]) continue;
            summarised_[k] = true;
            emit(last_file_[k] + ": " + std::to_string(counts_[k] - shown_per_kind) + " more " + kind_name(k) +
                 " not shown (" + std::to_string(counts_[k]) + " in all)");
        }
    }

    int count(warning_kind kind) const { return counts_[static_cast<std::size_t>(kind)]; }
    int total() const {
        int sum = 0;
        for (int c : counts_) sum += c;
        return sum;
    }
    // Every line shown so far, in order.
    const std::vector<std::string>& lines() const { return lines_; }

    // Where the level scheme's records stand, for the checks made after the whole scheme is read:
    // its file name and the line of each level's record (index 1..number_levels).
    std::string scheme_file;
    std::vector<long> level_line;
    std::vector<std::int32_t> level_id;  // the level ID of each level index (1..number_levels)
    // Gammas from a level to itself: level index and the line of the record.
    std::vector<std::pair<int, long>> self_gammas;

private:
    static const char* kind_name(std::size_t k) {
        static constexpr const char* names[] = {
            "gammas to a level ID not read before",
            "parities other than +1 or -1",
            "spins that are negative or do not fit the mass number",
            "records that take values from the next line",
            "gammas from a level to itself",
            "empty or null counts",
            "suspect branching weights",
            "time cut warnings",
            "long-lived levels decaying to short-lived levels below them",
            "equal-spin warnings",
            "pairs of levels whose spins differ by a half-integer",
            "half-lives read as lower limits",
            "stops",
        };
        static_assert(sizeof names / sizeof names[0] == static_cast<std::size_t>(warning_kind::count_));
        return names[k];
    }
    void emit(const std::string& line) {
        lines_.push_back(line);
        if (sink == stderr) {
            write_standard_error(line + '\n');  // the run's standard error (a host's sink in process)
        } else if (sink != nullptr) {
            std::fputs(line.c_str(), sink);
            std::fputc('\n', sink);
            std::fflush(sink);
        }
    }
    std::array<int, static_cast<std::size_t>(warning_kind::count_)> counts_{};
    std::array<bool, static_cast<std::size_t>(warning_kind::count_)> summarised_{};
    std::array<std::string, static_cast<std::size_t>(warning_kind::count_)> last_file_{};
    std::vector<std::string> lines_;
};

}  // namespace isorates
