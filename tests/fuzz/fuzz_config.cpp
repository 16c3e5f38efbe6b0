// Configuration: command lines, init file contents, the element symbols file and the name typed
// at the prompt, all from the fuzzer, through configure_run.
//
// Input layout: sections separated by the byte 0xff (which no valid UTF-8 text contains):
//   arguments (one per line, at most four) 0xff init file 0xff element symbols 0xff standard input
// The init file is written as "run.ini" and also as "run.sch", so that both the init-file and the
// level-scheme-file forms of the configuration are reached.
//
// Output files are only ever created relative to the scratch directory: paths from the input that
// are absolute or climb out with ".." are refused by the wrapped open() below, as an unwritable
// directory would be.
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "run/config.hpp"
#include "textio/fixed_text.hpp"
#include "textio/run_outcome.hpp"

using namespace isorates;

extern "C" int __real_open(const char* path, int flags, ...);
extern "C" int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & O_CREAT) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
        if (path[0] == '/' || std::strstr(path, "..") != nullptr) {
            errno = EACCES;
            return -1;
        }
    }
    return __real_open(path, flags, mode);
}

namespace {

std::vector<std::string> split(std::string_view text, char separator, std::size_t most) {
    std::vector<std::string> parts;
    while (parts.size() + 1 < most) {
        std::size_t at = text.find(separator);
        if (at == std::string_view::npos) break;
        parts.emplace_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    parts.emplace_back(text);
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_scratch_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> sections = split(input, '\xff', 4);
    sections.resize(4);
    std::vector<std::string> arguments = split(sections[0], '\n', 4);
    if (sections[0].empty()) arguments.clear();
    fuzz::write_file("run.ini", sections[1].data(), sections[1].size());
    fuzz::write_file("run.sch", sections[1].data(), sections[1].size());
    fuzz::write_file("element_symbols.txt", sections[2].data(), sections[2].size());

    std::istringstream typed(sections[3]);
    std::streambuf* keyboard = std::cin.rdbuf(typed.rdbuf());
    std::cin.clear();

    model_state state;
    state.arguments = arguments;
    state.warnings.sink = nullptr;
    try {
        configure_run(state);
        // A configuration that was accepted leaves every path within its field, without trailing
        // blanks, and both run files open on units 20 and 21.
        for (const std::string* path : {&state.output_prefix, &state.decay_file, &state.init_file})
            if (path->size() > path_length || (!path->empty() && path->back() == ' ')) __builtin_trap();
        if (state.next_unit != 22 || !state.io.is_open(20) || !state.io.is_open(21)) __builtin_trap();
        for (const std::optional<std::string>& symbol : state.element_names)
            if (symbol && (symbol->size() > symbol_length || (!symbol->empty() && symbol->back() == ' ')))
                __builtin_trap();
    } catch (const run_stopped&) {
    } catch (const run_failed&) {
    }
    std::cin.rdbuf(keyboard);
    std::cin.clear();
    return 0;
}
