#pragma once
// Values written into the figure scripts as Python literals.
#include <string>

namespace isorates {

// A string literal: backslashes, quotes and control characters escaped, and every byte that is no
// part of a valid UTF-8 sequence written as \xNN (Python reads it as the Latin-1 character, as the
// package reads element_symbols.txt), so that the script parses whatever bytes the text holds.
std::string py_string(const std::string& text);
// The same escapes for text inside a triple-quoted string (a docstring, the rows of a table), line
// feeds kept: the text can neither end the string nor make the script unreadable.
std::string py_long_text(const std::string& text);
// Text set into a matplotlib label beside mathtext: a "$" escaped, so that input text can neither
// open nor close a formula.
std::string tex_text(const std::string& text);
// A float literal that reads back as the same double ("inf", "nan" as float(...)).
std::string py_number(double value);

}  // namespace isorates
