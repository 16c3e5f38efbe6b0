/*
 * Formats into a 512-byte stack buffer first, and only when vsnprintf reports a longer length
 * formats again into a string of exactly that size; an encoding error returns an empty string.
 */
#include "textio/printf_text.hpp"

#include <cstdarg>
#include <cstdio>

namespace isorates {

std::string printf_text(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < sizeof small) return std::string(small, static_cast<std::size_t>(length));
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace isorates
