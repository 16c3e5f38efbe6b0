#pragma once
// The lines of a text held in memory (a structure file, a strength table, an export grid, a
// network file read back), each without its line feed, numbered from 1; a last line without a
// line feed is a line, an empty text has none. And the fields of a line or of an option's list.
#include <string>
#include <string_view>
#include <vector>

namespace isorates {

// Calls take(line_number, line) for every line of `text` in order.
template <typename Take>
void for_each_line(std::string_view text, Take take) {
    long number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        take(++number, text.substr(start, end - start));
        start = end + 1;
    }
}

inline std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    for_each_line(text, [&](long, std::string_view line) { lines.emplace_back(line); });
    return lines;
}

// The fields of `line` between the separators, each as it stands (empty ones included): "a,,b"
// has three, "" one.
inline std::vector<std::string_view> split_fields(std::string_view line, char separator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(separator, start);
        out.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

}  // namespace isorates
