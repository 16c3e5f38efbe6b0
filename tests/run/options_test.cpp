// The command line: long options anywhere, "--" ends them, single-dash words stay positional.
#include "run/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace isorates {
namespace {

// One row per argument list. An empty error means the list must parse, and positionals and
// all_paths are then compared with the result.
struct parse_case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> positionals;  // when it parses
    // The expected all_paths flag, checked only when the case parses.
    bool all_paths;
    std::string error;  // a part of the error text when it must not parse
};

TEST(Options, ParsesLongOptionsAnywhere) {
    // In "double dash ends options", "--" itself is dropped and the "--all-paths" after it becomes
    // a positional, so the flag stays false.
    const parse_case cases[] = {
        {"options first", {"--all-paths", "a.sch"}, {"a.sch"}, true, ""},
        {"options last", {"a.sch", "--all-paths"}, {"a.sch"}, true, ""},
        {"between positionals", {"-", "--all-paths", "s.dat", "60", "run"}, {"-", "s.dat", "60", "run"}, true, ""},
        {"single dash words are positional", {"-x", "-60", "-"}, {"-x", "-60", "-"}, false, ""},
        {"double dash ends options", {"--", "--all-paths", "a.sch"}, {"--all-paths", "a.sch"}, false, ""},
        {"an empty argument is positional", {"", "--all-paths"}, {""}, true, ""},
        {"unknown option after a positional", {"a.sch", "--bogus"}, {}, false, "unknown option \"--bogus\""},
        {"unknown option with a value", {"--bogus=1"}, {}, false, "unknown option \"--bogus=1\""},
        {"a flag given a value", {"--all-paths=1"}, {}, false, "--all-paths takes no value"},
    };
    for (const auto& c : cases) {
        const parse_result r = parse_command_line(c.args);
        if (c.error.empty()) {
            // ASSERT ends the test here, so parsed is never dereferenced when it holds no value.
            ASSERT_TRUE(r.parsed.has_value()) << c.what << ": " << r.error;
            EXPECT_EQ(r.parsed->positionals, c.positionals) << c.what;
            EXPECT_EQ(r.parsed->options.all_paths, c.all_paths) << c.what;
        } else {
            EXPECT_FALSE(r.parsed.has_value()) << c.what;
            // A substring match: the expected text need only appear somewhere in the full error
            // message.
            EXPECT_NE(r.error.find(c.error), std::string::npos) << c.what << ": " << r.error;
        }
    }
}

}  // namespace
}  // namespace isorates
