#pragma once
// Test fixture for the output phases: a hand-made network (rates/hand_made_scheme.hpp) whose output
// directory is a fresh temporary directory, with the general information file and the Weisskopf
// file already open on units 20 and 21 as the configuration leaves them.
#include <string>
#include <vector>

#include "rates/hand_made_scheme.hpp"
#include "run/driver.hpp"
#include "textio/fixed_text.hpp"
#include "support/run_binary.hpp"
#include "support/text_words.hpp"  // lines_of

namespace isorates::test {

struct output_fixture {
    temp_dir dir;
    model_state state;
    std::string prefix;  // the output directory as it appears in paths, ending in "/"

    output_fixture(int levels, int channels, double lambda_cut = 1.0)
        : state(hand_made_state(levels, channels, lambda_cut)), prefix(dir.path().string() + "/") {
        state.output_prefix = prefix;
        state.next_unit = 20;
        state.general_file = prefix + "general_information.txt";
        state.io.open_unknown(state.next_unit, std::string(trimmed(state.general_file)));
        state.files.general = state.next_unit++;
        state.wk_file = prefix + "weisskopf_approximation.txt";
        state.io.open_unknown(state.next_unit, std::string(trimmed(state.wk_file)));
        state.files.weisskopf = state.next_unit++;
    }

    // Closes every unit, so that each file holds what was written to it.
    void close() { close_files(state); }
    std::string read(const std::string& name) const { return dir.read(name); }
};

}  // namespace isorates::test
