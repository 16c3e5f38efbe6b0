#include "input/spin_annotations.hpp"

#include <algorithm>

#include "textio/text_lines.hpp"

namespace isorates {

namespace {

// The value of "key=" in the note, up to the next blank; empty when absent.
std::string_view note_value(std::string_view note, std::string_view key) {
    for (std::size_t at = note.find(key); at != std::string_view::npos; at = note.find(key, at + 1)) {
        if (at > 0 && note[at - 1] != ' ' && note[at - 1] != '\t') continue;
        const std::size_t start = at + key.size();
        const std::size_t end = note.find_first_of(" \t\r", start);
        return note.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    }
    return {};
}

}  // namespace

void read_spin_annotations(decay_network& network, std::string_view content, const std::vector<long>& level_line) {
    // The levels read (a count the file cannot hold records for stops the reading earlier).
    const int n = static_cast<int>(
        std::min<std::size_t>(level_line.empty() ? 0 : level_line.size() - 1,
                              static_cast<std::size_t>(network.number_levels > 0 ? network.number_levels : 0)));
    std::vector<std::string_view> lines(static_cast<std::size_t>(n) + 1);
    // The line of each level record, looked up by line number in one pass over the text.
    std::vector<std::pair<long, int>> wanted;
    for (int i = 1; i <= n; ++i) wanted.emplace_back(level_line[static_cast<std::size_t>(i)], i);
    std::size_t next = 0;
    for_each_line(content, [&](long number, std::string_view line) {
        while (next < wanted.size() && wanted[next].first < number) ++next;
        for (std::size_t k = next; k < wanted.size() && wanted[k].first == number; ++k)
            lines[static_cast<std::size_t>(wanted[k].second)] = line;
    });
    bool any = false;
    std::vector<char> flags(static_cast<std::size_t>(n) + 1, 'u');
    std::vector<std::string> jpis(static_cast<std::size_t>(n) + 1);
    for (int i = 1; i <= n; ++i) {
        const std::string_view line = lines[static_cast<std::size_t>(i)];
        const std::size_t hash = line.find('#');
        if (hash == std::string_view::npos) continue;
        const std::string_view note = line.substr(hash + 1);
        if (note.find("RIPL#") == std::string_view::npos) continue;
        const std::string_view flag = note_value(note, "flag="), jpi = note_value(note, "Jpi=");
        if (flag.size() != 1) continue;
        flags[static_cast<std::size_t>(i)] = flag[0];
        jpis[static_cast<std::size_t>(i)] = std::string(jpi);
        any = true;
    }
    if (!any) return;
    network.spin_flag = std::move(flags);
    network.spin_jpi = std::move(jpis);
}

}  // namespace isorates
