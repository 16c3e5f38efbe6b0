#pragma once
// The rate tables of a run, listed once when they are opened: what each holds, its file name, its
// output unit and the unit of its all-paths twin. The writing of the rows, their formatting on the
// worker threads, the twins and the plot scripts all read this one list, so they cannot disagree
// about which row goes to which file.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace isorates {

enum class table_kind { decay, transition, nucleus };

struct rate_table {
    table_kind kind = table_kind::nucleus;
    int level = 0;      // the long-lived source level (0 for the nucleus table)
    int target = 0;     // the long-lived target level of a transition table, the channel of a decay table
    std::string name;   // file name within the output directory
    int unit = 0;       // the unit of the specified rates
    int twin_unit = 0;  // the unit of the all-paths twin; 0 without --all-paths
};

class table_registry {
public:
    // Appends a table; the tables keep the order in which they were added (the opening order).
    rate_table& add(rate_table table) {
        index_[key(table.kind, table.level, table.target)] = tables_.size();
        tables_.push_back(std::move(table));
        return tables_.back();
    }
    std::vector<rate_table>& tables() { return tables_; }
    const std::vector<rate_table>& tables() const { return tables_; }
    // The table of that kind, level and target, or null when the run has none.
    const rate_table* find(table_kind kind, int level, int target) const {
        auto found = index_.find(key(kind, level, target));
        return found == index_.end() ? nullptr : &tables_[found->second];
    }
    const rate_table* nucleus() const { return find(table_kind::nucleus, 0, 0); }
    // The first pair of long-lived levels (lower, upper) with transition tables: the pair the plot
    // scripts draw. {0, 0} when there is none.
    std::pair<int, int> first_pair() const {
        std::pair<int, int> pair{0, 0};
        for (const rate_table& t : tables_)
            if (t.kind == table_kind::transition && t.level < t.target &&
                (pair.first == 0 || std::make_pair(t.level, t.target) < pair))
                pair = {t.level, t.target};
        return pair;
    }

private:
    static std::int64_t key(table_kind kind, int level, int target) {
        return (static_cast<std::int64_t>(kind) << 60) ^ (static_cast<std::int64_t>(level) << 30) ^
               static_cast<std::int64_t>(static_cast<std::uint32_t>(target));
    }
    std::vector<rate_table> tables_;
    std::unordered_map<std::int64_t, std::size_t> index_;
};

// The units of the run's other files: the report, the Weisskopf log and the two plot scripts.
struct run_files {
    int general = 0;
    int weisskopf = 0;
    int transition_plot = 0;
    int decay_plot = 0;
    int slowest_mode = 0;  // the slowest-mode table (--slowest-mode); 0 without
};

}  // namespace isorates
