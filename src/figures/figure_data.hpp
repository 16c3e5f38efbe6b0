#pragma once
// The data files of the figure scripts: JSON that the scripts read with the json module, so that no
// text of the inputs (an element symbol, a file name) ever becomes part of a script.
#include <string>
#include <vector>

namespace isorates {

// A JSON string: quotes, backslashes and control characters escaped, and every byte that is no part
// of a valid UTF-8 sequence written as \u00NN (the Latin-1 character, as the package reads
// element_symbols.txt), so that the file parses whatever bytes the text holds.
std::string json_string(const std::string& text);
// A number to the six significant digits a figure can show; null for one that is not finite (the
// scripts draw nothing there).
std::string json_number(double value);
// [v1, v2, ...] on one line.
std::string json_numbers(const std::vector<double>& values);
// Text set into a matplotlib label beside mathtext: a "$" escaped, so that input text can neither
// open nor close a formula.
std::string tex_text(const std::string& text);

// The interpreter the figure scripts are written for (the one with numpy and matplotlib that the
// build found), as their first line names it and the messages that say how to run them.
const char* figure_python();
// "#!" and that interpreter, for the first line of a script.
std::string figure_shebang();

}  // namespace isorates
