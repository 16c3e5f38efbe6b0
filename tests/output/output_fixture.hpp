#pragma once
// Test fixture for the output phases: a hand-made network (rates/hand_made_scheme.hpp) whose output
// directory is a fresh temporary directory, with the general information file and the Weisskopf
// file already open on units 20 and 21 as the configuration leaves them.
#include <string>
#include <vector>

#include "rates/hand_made_scheme.hpp"
#include "run/driver.hpp"
#include "support/run_binary.hpp"

namespace isorates::test {

struct output_fixture {
    temp_dir dir;
    model_state state;
    std::string prefix;  // the output directory as it appears in paths, ending in "/"

    output_fixture(int levels, int channels, double lambda_cut = 1.0)
        : state(hand_made_state(levels, channels, lambda_cut)), prefix(dir.path().string() + "/") {
        state.rel_path = prefix;
        state.unit_counter = 20;
        state.general_file = prefix + "general_information.txt";
        state.io.open_unknown(state.unit_counter, std::string(trimmed(state.general_file)));
        state.files.general = state.unit_counter++;
        state.wk_file = prefix + "weisskopf_approximation.txt";
        state.io.open_unknown(state.unit_counter, std::string(trimmed(state.wk_file)));
        state.files.weisskopf = state.unit_counter++;
    }

    // Closes every unit, so that each file holds what was written to it.
    void close() { close_files(state); }
    std::string read(const std::string& name) const { return dir.read(name); }
};

// The lines of a text, each without its line feed.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace isorates::test
