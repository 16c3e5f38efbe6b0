#include "run/config.hpp"

#include <cstdio>
#include <iostream>
#include <string>

#include "input/scheme_checks.hpp"
#include "textio/fixed_text.hpp"
#include "textio/run_environment.hpp"
#include "textio/run_outcome.hpp"
#include "textio/record_reader.hpp"

#ifndef ISORATES_DATA_DIR
#define ISORATES_DATA_DIR "/usr/local/share/isorates"
#endif

namespace isorates {

namespace {

void say(model_state& state, const record& rec) { state.io.console(rec); }

// An unquoted slash ends a free-format read, so "out/26Al/" is read as "out": the run would go on
// with another path than the one meant. Said on standard error; the run goes on as it always has.
void hint_if_cut_by_slash(const record_reader& reader, const char* what, const std::string& value) {
    if (!reader.last_word_cut_by_slash()) return;
    print_standard_error(
        "isorates: %s, line %ld: the %s was cut at an unquoted slash and read as \"%s\"; "
        "quote a value that holds a slash, for example 'out/26Al/'\n",
        reader.source().c_str(), reader.line(), what, value.c_str());
}

// One line of standard input without its line feed, as std::getline reads it, but never much
// more than `limit` characters: a standard input without line feeds (/dev/zero) is not read whole.
bool read_line_bounded(std::string& line, std::size_t limit) {
    line.clear();
    char chunk[4096];
    for (;;) {
        std::cin.get(chunk, sizeof chunk, '\n');
        const std::streamsize got = std::cin.gcount();
        line.append(chunk, static_cast<std::size_t>(got));
        if (std::cin.eof()) return !line.empty();
        if (std::cin.fail()) std::cin.clear();  // nothing before the line feed: an empty line
        if (std::cin.peek() == '\n') {
            std::cin.ignore();
            return true;
        }
        if (line.size() > limit) return true;
    }
}

// The name typed at the prompt: lines of standard input are taken until they hold one complete
// text value (a blank line does not, and a quoted name may run over several lines).
void read_prompted_name(model_state& state) {
    // Far more than any name typed, quoted or not.
    constexpr std::size_t limit = std::size_t{1} << 20;
    std::string content, line;
    for (;;) {
        bool more = read_line_bounded(line, limit);
        if (more && content.size() + line.size() >= limit)
            throw run_failed(
                "standard input holds more than 1 MiB without a complete name of the init file: type "
                "the name, or give it as the first argument");
        if (more) content += line + '\n';
        record_reader reader("standard input", content);
        std::string value = state.init_file;
        read_result result = reader.try_read({item(value, path_length, "name of the init file")});
        if (result.status == read_status::ok) {
            hint_if_cut_by_slash(reader, "name of the init file", value);
            if (reader.last_text_length() > path_length)
                refuse_long_path(value, reader.last_text_length(), "name of the init file");
            state.init_file = value;
            return;
        }
        if (!more || result.status == read_status::malformed) throw run_failed(result.message);
    }
}

// A text just read into a path field of 256 that was longer: the run ends naming it.
void refuse_if_cut(const record_reader& reader, const std::string& value, const std::string& what) {
    if (reader.last_text_length() > path_length) refuse_long_path(value, reader.last_text_length(), what);
}

bool names_scheme_file(std::string_view name) { return name.size() >= 4 && name.substr(name.size() - 4) == ".sch"; }

// Argument n (1-based) whole, however long; empty when there are fewer arguments.
std::string whole_argument(const model_state& state, int n) {
    return static_cast<std::size_t>(n) <= state.arguments.size() ? state.arguments[static_cast<std::size_t>(n - 1)]
                                                                 : "";
}

// Arguments beyond those the mode reads are not used; the run goes on as it always has, but a user
// who typed `isorates 85Kr.sch 0.1` expecting a time cut of 0.1 s hears that it is not read.
void warn_unread_arguments(const model_state& state, std::size_t read, const char* what_is_read) {
    if (state.arguments.size() <= read) return;
    std::string unread;
    for (std::size_t k = read; k < state.arguments.size(); ++k)
        unread += (k > read ? " \"" : "\"") + state.arguments[k] + "\"";
    print_standard_error("isorates: warning: argument%s %s not read: %s\n",
                         state.arguments.size() - read > 1 ? "s" : "", unread.c_str(), what_is_read);
}

void command_line_mode(model_state& state) {
    say(state, record().text("Kein ini file!"));
    state.init_file.clear();
    state.decay_file = path_text("levels/" + std::string(trimmed(whole_argument(state, 2))), "level scheme file");
    const std::string time_cut = fetch_argument(state, 3);
    if (time_cut.empty())
        throw run_failed(
            "usage: isorates - SCHEME CUT [DIR]: the command-line mode reads the level scheme levels/SCHEME "
            "with the isomer time cut CUT (seconds) and writes into output/DIR/; the time cut is missing");
    record_reader time_cut_text("command-line argument 3 (isomer time cut)", time_cut);
    time_cut_text.read({item(state.time_cut, "isomer time cut")});
    check_time_cut(state, time_cut_text, 0);
    state.output_prefix =
        path_text("output/" + std::string(trimmed(whole_argument(state, 4))) + "/", "output directory");
}

void say_time_cut(model_state& state) {
    say(state, record().text("Isomer time cut    : ").real(state.time_cut).text(" s"));
}

void scheme_file_mode(model_state& state) {
    state.decay_file = state.init_file;
    say(state, record().text("Level scheme file  : ").text(state.decay_file));
    state.output_prefix = state.output_option.empty() ? "output/" : state.output_option;
    say(state, record().text("Relative path      : ").text(state.output_prefix));
    record_reader scheme = record_reader::open_old(state.decay_file);
    state.io.note_input(scheme.source());
    std::int32_t z = 0, n = 0;
    scheme.read({item(z, "proton number"), item(n, "neutron number"), item(state.time_cut, "isomer time cut")});
    check_time_cut(state, scheme, 2);
    say_time_cut(state);
}

void init_file_mode(model_state& state) {
    // The name in its field of 256, blanks and all, as the console has always shown it.
    say(state, record().text("Initfile: ").text(fixed_text(state.init_file, path_length)));
    record_reader init = record_reader::open_old(state.init_file);
    state.io.note_input(init.source());
    init.read({item(state.output_prefix, path_length, "relative path (record 1)")});
    hint_if_cut_by_slash(init, "relative path (record 1)", state.output_prefix);
    refuse_if_cut(init, state.output_prefix, "relative path (record 1) of " + init.source());
    say(state, record().text("Relative path      : ").text(state.output_prefix));
    init.read({item(state.decay_file, path_length, "level scheme file name (record 2)")});
    hint_if_cut_by_slash(init, "level scheme file name (record 2)", state.decay_file);
    refuse_if_cut(init, state.decay_file, "level scheme file name (record 2) of " + init.source());
    say(state, record().text("Level scheme file  : ").text(state.decay_file));
    state.decay_file = path_text(state.output_prefix + "/" + state.decay_file, "level scheme file");
    init.read({item(state.time_cut, "isomer time cut (record 3)")});
    check_time_cut(state, init, 0);
    say_time_cut(state);
}

// The symbols become parts of file names: one that holds a slash, "..", or a control character
// (NUL among them) could put tables and plot scripts outside the output directory, or make names
// no shell can type. Such a symbol ends the run, naming its line.
void check_symbol(const record_reader& symbols, int z, const std::string& symbol) {
    const std::string_view text = symbol;
    const char* fault = nullptr;
    if (text.find('/') != std::string_view::npos)
        fault = "a slash";
    else if (text.find("..") != std::string_view::npos)
        fault = "\"..\"";
    else
        for (unsigned char ch : text)
            if (ch < 0x20 || ch == 0x7f) fault = "a control character";
    if (fault == nullptr) return;
    std::string shown;
    for (unsigned char ch : text) {
        if (ch >= 0x20 && ch != 0x7f) {
            shown += static_cast<char>(ch);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", ch);
            shown += escaped;
        }
    }
    throw run_failed(symbols.source() + ", line " + std::to_string(symbols.line()) +
                     ": the element symbol of Z = " + std::to_string(z) + ", \"" + shown + "\", holds " + fault +
                     "; the symbols become parts of file names: correct that line");
}

void load_element_symbols(model_state& state) {
    record_reader symbols = [] {
        try {
            return record_reader::open_old("element_symbols.txt");
        } catch (const run_failed& e) {
            throw run_failed(std::string(e.what()) +
                             "; element_symbols.txt is looked up in the working directory: run isorates where it "
                             "is, or copy it there from the repository or from " ISORATES_DATA_DIR);
        }
    }();
    state.io.note_input(symbols.source());
    state.element_names[0] = "NN";
    // The k-th record is the symbol of proton number k; reading ends quietly at the first record
    // that cannot be read, and records beyond proton number 200 are not read. A null value (",")
    // gives no symbol.
    for (int counter = 1; counter <= max_element; ++counter) {
        std::string symbol;
        read_result result = symbols.try_read({item(symbol, symbol_length, "element symbol")});
        if (result.status != read_status::ok) break;
        if (!symbols.item_given(0)) continue;
        check_symbol(symbols, counter, symbol);
        state.element_names[static_cast<std::size_t>(counter)] = symbol;
    }
}

int open_run_file(model_state& state, std::string& path_field, const char* name, const char* label) {
    path_field = path_text(state.output_prefix + name, "output file");
    say(state, record().text(label).text(path_field));
    state.io.open_unknown(state.next_unit, path_field, units::commit_order::report);
    return state.next_unit++;
}

}  // namespace

std::string fetch_argument(const model_state& state, int n) {
    if (n < 1 || static_cast<std::size_t>(n) > state.arguments.size()) return "";
    return std::string(
        trimmed(std::string_view(state.arguments[static_cast<std::size_t>(n - 1)]).substr(0, argument_length)));
}

void configure_run(model_state& state) {
    say(state, record());
    const std::string argument = fetch_argument(state, 1);
    if (argument == "-") {
        warn_unread_arguments(state, 4, "the command-line mode reads - SCHEME CUT DIR");
        command_line_mode(state);
    } else {
        if (argument.empty()) {
            std::string prompt = "Initfile           : ";
            state.io.console_text(std::string(30 - prompt.size(), ' ') + prompt);
            state.io.flush_console();
            read_prompted_name(state);
        } else {
            state.init_file = path_text(whole_argument(state, 1), "init file or level scheme file");
        }
        if (names_scheme_file(state.init_file)) {
            warn_unread_arguments(state, 1,
                                  "a level scheme file is read alone, with the time cut of its first record "
                                  "(for another cut use the command-line mode: isorates - SCHEME CUT DIR)");
            scheme_file_mode(state);
        } else {
            warn_unread_arguments(state, 1,
                                  "an init file is read alone; its records give the scheme, cut and "
                                  "output directory");
            init_file_mode(state);
        }
    }

    // The scheme has been found by the mode's own paths; the files go where --output says.
    if (!state.output_option.empty())
        state.output_prefix = path_text(state.output_option, "output directory (--output)");
    state.lambda_cut = ln2 / state.time_cut;
    load_element_symbols(state);

    state.next_unit = units::first_output_unit;
    state.files.general = open_run_file(state, state.general_file, "general_information.txt", "General output file: ");
    state.files.weisskopf = open_run_file(state, state.wk_file, "weisskopf_approximation.txt", "Weisskopf file: ");
}

}  // namespace isorates
