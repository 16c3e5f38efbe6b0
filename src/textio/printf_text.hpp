#pragma once
// printf formatting into a string of whatever length the text needs (the compiler checks the
// arguments against the format).
#include <string>

namespace isorates {

std::string printf_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace isorates
