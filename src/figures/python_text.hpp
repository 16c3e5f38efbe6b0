#pragma once
// Values written into the figure scripts as Python literals.
#include <string>

namespace isorates {

// A string literal: backslashes, quotes and control characters escaped.
std::string py_string(const std::string& text);
// A float literal that reads back as the same double ("inf", "nan" as float(...)).
std::string py_number(double value);

}  // namespace isorates
