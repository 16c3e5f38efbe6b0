// The configuration phase: the three ways to name the configuration, the prompt, the console lines
// each prints, the fields it leaves for the later phases, and the ways it ends a run. Console lines
// and exit statuses are checked on the built binary in a temporary working directory; the fields
// by calling configure_run in that directory.
#include "run/config.hpp"
#include "run/options.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace {

using isorates::test::run_binary;
using isorates::test::run_result;
using isorates::test::temp_dir;

const std::string initfiles_ok = " **************** initfiles ok\n";

// Cuts or right-pads with spaces to exactly length characters, so padded("run.ini", 256) is
// "run.ini" followed by 249 spaces, the fixed-width name the binary prints after " Initfile: ".
std::string padded(const std::string& text, std::size_t length) {
    std::string out = text.substr(0, length);
    out.resize(length, ' ');
    return out;
}

// Standard output up to and including the first progress line (empty when it is missing).
std::string console_through_initfiles(const run_result& r) {
    // The first occurrence of the marker ends the slice, and the slice keeps the marker itself, so
    // a correct console equals the case's console text with initfiles_ok appended.
    std::size_t end = r.out.find(initfiles_ok);
    return end == std::string::npos ? std::string() : r.out.substr(0, end + initfiles_ok.size());
}

// Each element gets its own line feed, so lines({"", "x"}) is "\nx\n"; the leading "" in the cases
// stands for the blank line the binary prints first.
std::string lines(std::initializer_list<std::string> each) {
    std::string out;
    for (const auto& line : each) out += line + "\n";
    return out;
}

// The prompt has no line feed of its own, so in the expected text the next console line follows on
// the same line, as in prompt() + " Initfile: ...".
std::string prompt() { return std::string(9, ' ') + "Initfile           : "; }

// One configuration that succeeds: the files to set up, the arguments and standard input, the
// expected console up to the progress line, and the paths that must exist afterwards.
struct mode_case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // path, content ("/" at the end: directory)
    std::vector<std::string> args;
    std::string stdin_text;
    std::string console;               // everything before " **************** initfiles ok"
    std::vector<std::string> created;  // working files that must exist afterwards
};

// The element symbols go in first because configuration ends the run without element_symbols.txt.
// The empty check keeps back() off an empty path.
void prepare(const temp_dir& dir, const mode_case& c) {
    dir.install_element_symbols();
    for (const auto& [path, content] : c.files) {
        if (!path.empty() && path.back() == '/')
            dir.mkdir(path);
        else
            dir.write(path, content);
    }
}

// Only the first word of each record is read: the quoted path keeps its slash, the blank line is
// skipped, the trailing comments are dropped and the fifth record is never reached.
const std::string init_file_records =
    "'out/run'  comment here\n\n'scheme.dat'   ! relative path\n1.0  comment\nignored\n";
// The quoted path "out/run" gets no slash appended, so the output file names are the prefix and
// the base name joined directly, as in "out/rungeneral_information.txt".
const std::string init_file_console_tail = lines({" Relative path      : out/run", " Level scheme file  : scheme.dat",
                                                  " Isomer time cut    :    1.0000000000000000       s",
                                                  " General output file: out/rungeneral_information.txt",
                                                  " Weisskopf file: out/runweisskopf_approximation.txt"});
// A scheme file named alone takes the default prefix "output/", and its time cut of 60 comes from
// the third value of the scheme's first record.
const std::string scheme_console_tail = lines(
    {" Relative path      : output/", " Isomer time cut    :    60.000000000000000       s",
     " General output file: output/general_information.txt", " Weisskopf file: output/weisskopf_approximation.txt"});

TEST(Configuration, ModesPrintTheirConsoleLines) {
    // Mode is chosen by the first argument: "-" means command line, a name ending exactly in
    // lower-case ".sch" means a scheme file, and anything else is an init file, so "-x", "b.SCH"
    // and "b.sch.old" are all init files. Without argument 4 the prefix is "output/" + "" + "/",
    // printed as "output//", while the created files are checked as "output/...", which the
    // filesystem resolves to the same path.
    const mode_case cases[] = {
        {"command line",
         {{"output/run1/", ""}},
         {"-", "a.sch", "60", "run1"},
         "",
         lines({"", " Kein ini file!", " General output file: output/run1/general_information.txt",
                " Weisskopf file: output/run1/weisskopf_approximation.txt"}),
         {"output/run1/general_information.txt", "output/run1/weisskopf_approximation.txt"}},
        {"command line, further arguments ignored",
         {{"output/run1/", ""}},
         {"-", "a.sch", "6e1", "run1", "extra"},
         "",
         lines({"", " Kein ini file!", " General output file: output/run1/general_information.txt",
                " Weisskopf file: output/run1/weisskopf_approximation.txt"}),
         {"output/run1/general_information.txt"}},
        {"command line without argument 4",
         {{"output/", ""}},
         {"-", "a.sch", "60"},
         "",
         lines({"", " Kein ini file!", " General output file: output//general_information.txt",
                " Weisskopf file: output//weisskopf_approximation.txt"}),
         {"output/general_information.txt", "output/weisskopf_approximation.txt"}},
        {"init file, quoted path without final slash",
         {{"run.ini", init_file_records}, {"out/", ""}},
         {"run.ini"},
         "",
         lines({"", " Initfile: " + padded("run.ini", 256)}) + init_file_console_tail,
         {"out/rungeneral_information.txt", "out/runweisskopf_approximation.txt"}},
        {"init file, unquoted path with slashes",
         {{"run.ini", "out/run1/\nscheme.dat\n3600\n"}},
         {"run.ini"},
         "",
         lines({"", " Initfile: " + padded("run.ini", 256), " Relative path      : out",
                " Level scheme file  : scheme.dat", " Isomer time cut    :    3600.0000000000000       s",
                " General output file: outgeneral_information.txt", " Weisskopf file: outweisskopf_approximation.txt"}),
         {"outgeneral_information.txt", "outweisskopf_approximation.txt"}},
        {"-x is the name of an init file",
         {{"-x", init_file_records}, {"out/", ""}},
         {"-x"},
         "",
         lines({"", " Initfile: " + padded("-x", 256)}) + init_file_console_tail,
         {"out/rungeneral_information.txt"}},
        {"upper-case .SCH is an init file",
         {{"b.SCH", init_file_records}, {"out/", ""}},
         {"b.SCH"},
         "",
         lines({"", " Initfile: " + padded("b.SCH", 256)}) + init_file_console_tail,
         {"out/rungeneral_information.txt"}},
        {".sch.old is an init file",
         {{"b.sch.old", init_file_records}, {"out/", ""}},
         {"b.sch.old"},
         "",
         lines({"", " Initfile: " + padded("b.sch.old", 256)}) + init_file_console_tail,
         {"out/runweisskopf_approximation.txt"}},
        {"scheme file: the time cut from its first record",
         {{"b.sch", "26 13 60 ignored\n1 2 3\n"}, {"output/", ""}},
         {"b.sch"},
         "",
         lines({"", " Level scheme file  : b.sch"}) + scheme_console_tail,
         {"output/general_information.txt", "output/weisskopf_approximation.txt"}},
        {"scheme file: a short first record continues on the next",
         {{"b.sch", "26 13\n60\n"}, {"output/", ""}},
         {"b.sch"},
         "",
         lines({"", " Level scheme file  : b.sch"}) + scheme_console_tail,
         {"output/general_information.txt"}},
        {"scheme file in a directory",
         {{"levels/y.sch", "26,13,60\n"}, {"output/", ""}},
         {"levels/y.sch"},
         "",
         lines({"", " Level scheme file  : levels/y.sch"}) + scheme_console_tail,
         {"output/general_information.txt"}},
        {"prompt: init file",
         {{"run.ini", init_file_records}, {"out/", ""}},
         {},
         "run.ini\n",
         lines({"", prompt() + " Initfile: " + padded("run.ini", 256)}) + init_file_console_tail,
         {"out/rungeneral_information.txt"}},
        {"prompt for an empty argument, name after a blank line",
         {{"b.sch", "26 13 60\n"}, {"output/", ""}},
         {""},
         "\n  b.sch  rest\n",
         lines({"", prompt() + " Level scheme file  : b.sch"}) + scheme_console_tail,
         {"output/general_information.txt"}},
        {"prompt: quoted name with slashes, no final line feed",
         {{"in/deep/zz.sch", "26 13 60\n"}, {"output/", ""}},
         {},
         "'in/deep/zz.sch'",
         lines({"", prompt() + " Level scheme file  : in/deep/zz.sch"}) + scheme_console_tail,
         {"output/general_information.txt"}},
    };
    for (const auto& c : cases) {
        // A fresh directory for each case, so files left by one case cannot satisfy another.
        temp_dir dir;
        prepare(dir, c);
        run_result r = run_binary(dir, c.args, c.stdin_text);
        // Only the output up to the progress line is compared, so later phases cannot affect it;
        // when the line is missing the slice is empty and the full stdout is shown.
        EXPECT_EQ(console_through_initfiles(r), c.console + initfiles_ok) << c.what << "\nstdout:\n" << r.out;
        // Only existence is checked here, not content.
        for (const auto& path : c.created) EXPECT_TRUE(dir.exists(path)) << c.what << ": " << path;
    }
}

// " Initfile: " is 11 characters and the padded name 256, so the line from the label to its line
// feed is 267 characters.
TEST(Configuration, InitfileLineIs267Characters) {
    temp_dir dir;
    dir.install_element_symbols();
    dir.write("run.ini", init_file_records);
    dir.mkdir("out");
    run_result r = run_binary(dir, {"run.ini"});
    std::size_t start = r.out.find(" Initfile: ");
    ASSERT_NE(start, std::string::npos) << r.out;
    // Without a line feed after the label, npos minus start is huge and the check fails.
    EXPECT_EQ(r.out.find('\n', start) - start, 267u);
}

// Unlike mode_case, console is the whole of standard output, and element_symbols lets a case leave
// the symbols file out.
struct failure_case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    bool element_symbols;
    std::vector<std::string> args;
    std::string stdin_text;
    std::string console;             // the whole of standard output
    std::vector<std::string> named;  // texts the diagnostic must hold
};

TEST(Configuration, FailuresEndTheRunWithStatusTwo) {
    // Each case stops where its console ends: a missing output directory after the general output
    // line, a missing symbols file right after "Kein ini file!", and a prompt with no usable name
    // after the prompt itself, which has no line feed. A blank time cut is reported as missing,
    // with the usage line.
    const failure_case cases[] = {
        {"missing output directory",
         {},
         true,
         {"-", "a.sch", "60", "run1"},
         "",
         lines({"", " Kein ini file!", " General output file: output/run1/general_information.txt"}),
         {"output/run1/general_information.txt", "\"output/run1/\" does not exist: create it first"}},
        {"missing element symbols file",
         {{"output/", ""}},
         false,
         {"-", "a.sch", "60"},
         "",
         lines({"", " Kein ini file!"}),
         {"element_symbols.txt", "looked up in the working directory"}},
        {"missing init file",
         {},
         true,
         {"cfg.ini"},
         "",
         lines({"", " Initfile: " + padded("cfg.ini", 256)}),
         {"cfg.ini"}},
        {"init file that is a directory",
         {{"out/", ""}},
         true,
         {"out"},
         "",
         lines({"", " Initfile: " + padded("out", 256)}),
         {"\"out\"", "directory"}},
        {"missing scheme file",
         {},
         true,
         {"gone.sch"},
         "",
         lines({"", " Level scheme file  : gone.sch", " Relative path      : output/"}),
         {"gone.sch"}},
        {"missing scheme file named at the prompt",
         {},
         true,
         {},
         "gone.sch\n",
         lines({"", prompt() + " Level scheme file  : gone.sch", " Relative path      : output/"}),
         {"gone.sch"}},
        {"missing time cut",
         {},
         true,
         {"-", "s.dat"},
         "",
         lines({"", " Kein ini file!"}),
         {"usage: isorates - SCHEME CUT"}},
        {"blank time cut",
         {},
         true,
         {"-", "s.dat", "  "},
         "",
         lines({"", " Kein ini file!"}),
         {"usage: isorates - SCHEME CUT"}},
        {"time cut not a number",
         {},
         true,
         {"-", "s.dat", "x"},
         "",
         lines({"", " Kein ini file!"}),
         {"argument 3", "\"x\""}},
        {"init file with two records",
         {{"run.ini", "'out'\nscheme.dat\n"}},
         true,
         {"run.ini"},
         "",
         lines({"", " Initfile: " + padded("run.ini", 256), " Relative path      : out",
                " Level scheme file  : scheme.dat"}),
         {"run.ini", "time cut"}},
        {"init file with a malformed time cut",
         {{"run.ini", "'out'\nscheme.dat\n1.0.0\n"}},
         true,
         {"run.ini"},
         "",
         lines({"", " Initfile: " + padded("run.ini", 256), " Relative path      : out",
                " Level scheme file  : scheme.dat"}),
         {"run.ini", "line 3", "time cut"}},
        {"scheme file whose first record is malformed",
         {{"b.sch", "26 x 60\n"}},
         true,
         {"b.sch"},
         "",
         lines({"", " Level scheme file  : b.sch", " Relative path      : output/"}),
         {"b.sch", "line 1"}},
        {"end of standard input at the prompt", {}, true, {}, "", "\n" + prompt(), {"standard input"}},
        {"only blank lines at the prompt", {}, true, {}, "\n  \n", "\n" + prompt(), {"standard input"}},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        // Only the case that tests the missing symbols file leaves them out.
        if (c.element_symbols) dir.install_element_symbols();
        for (const auto& [path, content] : c.files) {
            if (path.back() == '/')
                dir.mkdir(path);
            else
                dir.write(path, content);
        }
        // The listing taken before the run is compared afterwards to show the failure wrote
        // nothing.
        const std::vector<std::string> before = dir.files();
        run_result r = run_binary(dir, c.args, c.stdin_text);
        EXPECT_EQ(r.status, 2) << c.what << "\nstderr: " << r.err;
        EXPECT_EQ(r.out, c.console) << c.what;
        // Each named text must appear somewhere in standard error; their order is not checked.
        for (const auto& text : c.named) EXPECT_NE(r.err.find(text), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(dir.files(), before) << c.what << ": nothing is created";
        // The missing-directory case must end the run, not be resolved by creating output/run1.
        EXPECT_FALSE(dir.exists("output/run1")) << c.what << ": directories are never created";
    }
}

// The prompt must be on standard output before the read from standard input waits: the test
// holds standard input open and empty until the prompt has arrived through a pipe.
TEST(Configuration, PromptIsVisibleBeforeTheReadWaits) {
    temp_dir dir;
    dir.install_element_symbols();
    // to_child carries the child's standard input and from_child its standard output.
    int to_child[2], from_child[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(from_child), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // In the child, standard error goes to /dev/null so diagnostics cannot mix into the bytes
    // compared on the pipe, and the unused pipe ends are closed so the child sees end of input
    // once the parent closes its write end.
    if (pid == 0) {
        ::dup2(to_child[0], 0);
        ::dup2(from_child[1], 1);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::close(to_child[1]);
        ::close(from_child[0]);
        // The binary looks up element_symbols.txt in its working directory; _exit leaves the
        // forked child without running the test framework's cleanup.
        if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
        ::execl(ISORATES_BINARY, ISORATES_BINARY, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    // Before any input arrives, the binary should have printed a blank line and the prompt without
    // a line feed.
    std::string expected(1, '\n');
    expected += prompt();
    std::string seen;
    // The deadline bounds the wait when the prompt is held back in a buffer, so the test fails
    // instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{from_child[0], POLLIN, 0};
        // A 100 ms poll lets the loop recheck the deadline; a timeout or poll error just loops
        // again.
        if (::poll(&ready, 1, 100) <= 0) continue;
        char buffer[256];
        ssize_t n = ::read(from_child[0], buffer, sizeof buffer);
        // Zero or a negative count means end of file or a read error, so nothing more can arrive.
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    // Standard input is still open and empty here, so the child is blocked in its read; anything
    // the binary buffered until exit would be missing from seen.
    EXPECT_EQ(seen, expected) << "the prompt must not wait for the end of the run";
    // gone.sch does not exist, so after reading it the run prints its two lines and ends with
    // status 2.
    const std::string name = "gone.sch\n";
    EXPECT_EQ(::write(to_child[1], name.data(), name.size()), static_cast<ssize_t>(name.size()));
    ::close(to_child[1]);
    // Reads until end of file, which comes once the child exits and its write end is closed.
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(from_child[0], buffer, sizeof buffer)) > 0) seen.append(buffer, static_cast<std::size_t>(n));
    ::close(from_child[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The whole standard output: blank line, prompt, then the two lines printed before the
    // failure.
    EXPECT_EQ(seen, expected + lines({" Level scheme file  : gone.sch", " Relative path      : output/"}));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

// A path with an unquoted slash is read up to the slash; the run goes on as before, and standard
// error says where and how to quote it.
TEST(Configuration, PathCutAtAnUnquotedSlashGetsAHint) {
    struct hint_case {
        const char* what;
        std::string init, stdin_text;
        std::vector<std::string> args, named;
    };
    // The unquoted "out/26Al/" is read as "out" and "levels/a.dat" as "levels"; the hint names the
    // source and record line, the field and the cut value.
    const hint_case cases[] = {
        {"relative path",
         "out/26Al/\nscheme.dat\n1.0\n",
         "",
         {"run.ini"},
         {"run.ini, line 1", "relative path", "\"out\"", "quote"}},
        {"level scheme name",
         "'out/'\nlevels/a.dat\n1.0\n",
         "",
         {"run.ini"},
         {"run.ini, line 2", "level scheme file name", "\"levels\"", "quote"}},
        {"init file name at the prompt", "", "cfg/run.ini\n", {}, {"standard input, line 1", "\"cfg\"", "quote"}},
    };
    // Only standard error is checked, since the run goes on with the cut value.
    for (const auto& c : cases) {
        temp_dir dir;
        dir.install_element_symbols();
        // An empty init text writes no run.ini; that case names the file at the prompt.
        if (!c.init.empty()) dir.write("run.ini", c.init);
        run_result r = run_binary(dir, c.args, c.stdin_text);
        for (const auto& text : c.named) EXPECT_NE(r.err.find(text), std::string::npos) << c.what << ": " << r.err;
    }
    // A quoted path and a path that merely ends in a slash draw no hint.
    temp_dir dir;
    dir.install_element_symbols();
    // The quotes keep "out/26Al/" whole, slashes included.
    dir.write("run.ini", "'out/26Al/'\nscheme.dat\n1.0\n");
    run_result r = run_binary(dir, {"run.ini"});
    EXPECT_EQ(r.err.find("quote"), std::string::npos) << r.err;
}

// Options may stand anywhere among the arguments; "--" ends them; an unknown one ends the run
// wherever it stands, before anything is read or written.
TEST(Options, AnywhereOnTheCommandLine) {
    // A complete level scheme, so the run can go through every phase and write its files.
    const std::string scheme = "13 13 60\n0\n2\n1 0 5 1 -1 0\n2 228 0 1 6.3 1\n0 1 1\n";
    {
        temp_dir dir;
        dir.install_element_symbols();
        dir.mkdir("output");
        dir.write("Al.sch", scheme);
        run_result r = run_binary(dir, {"Al.sch", "--all-paths"});
        EXPECT_EQ(r.status, 0) << r.err;
        // The file can only exist if --all-paths took effect even though it stands after the
        // scheme name.
        EXPECT_TRUE(dir.exists("output/026Al_effective_lifetime_allpaths.dat"));
    }
    struct refused {
        std::vector<std::string> args;
        std::string named;
    };
    // An unknown option after the five command-line arguments is still refused, and --all-paths
    // refuses a value.
    const refused cases[] = {
        {{"Al.sch", "--bogus"}, "unknown option \"--bogus\""},
        {{"-", "Al.sch", "60", "run", "--bogus"}, "unknown option \"--bogus\""},
        {{"--all-paths=yes", "Al.sch"}, "--all-paths takes no value"},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        dir.install_element_symbols();
        dir.mkdir("output");
        dir.write("Al.sch", scheme);
        const auto before = dir.files();
        run_result r = run_binary(dir, c.args);
        EXPECT_EQ(r.status, 2) << c.named;
        // The refusal comes before even the blank first console line.
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_EQ(dir.files(), before);
    }
}

TEST(Options, HelpAndVersionExitZero) {
    temp_dir dir;
    auto help = run_binary(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("isorates - SCHEME CUT DIR"), std::string::npos) << help.out;
    auto version = run_binary(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 tests for a prefix: the version text starts with "isorates ".
    EXPECT_EQ(version.out.rfind("isorates ", 0), 0u) << version.out;
    // No element symbols are installed, and --help and --version still write nothing.
    EXPECT_TRUE(dir.files().empty());
}

// --help is made from the option table the parser reads: every option it lists is one the parser
// takes, and every mode's options are there (--output of a run, mesa-weak among the formats were
// once left out of a hand-written text).
TEST(Options, HelpListsTheOptionsTheParserTakes) {
    temp_dir dir;
    const run_result help = run_binary(dir, {"--help"});
    ASSERT_EQ(help.status, 0);
    std::vector<std::string> listed;
    std::istringstream lines(help.out);
    // Option lines start with two spaces and "--"; the name runs from column 4 to the first '=',
    // '[' or space, so "  --seed=N ..." gives "seed".
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("  --", 0) == 0) {
            const std::size_t end = line.find_first_of("=[ ", 4);
            listed.push_back(line.substr(4, end == std::string::npos ? std::string::npos : end - 4));
        }
    // The help text must list each of these option names.
    for (const char* expected :
         {"output", "export", "atlas", "check", "uncertainty", "seed", "time-cut", "jobs", "shard"})
        EXPECT_NE(std::find(listed.begin(), listed.end(), expected), listed.end()) << expected;
    // mesa-weak is a format value rather than an option name, so it is searched for in the whole
    // text.
    EXPECT_NE(help.out.find("mesa-weak"), std::string::npos);
    for (const std::string& name : listed) {
        // Each name is parsed with a value; only an unknown-option error fails the check, so a
        // flag that refuses the value still passes.
        const isorates::parse_result parsed = isorates::parse_command_line({"--" + name + "=1"});
        EXPECT_EQ(parsed.error.find("unknown option"), std::string::npos) << name << ": " << parsed.error;
    }
}

// The fields configure_run leaves for the later phases, from a call in a prepared working directory.
class in_directory {
public:
    // The old directory is saved before the change so the destructor can return to it.
    explicit in_directory(const std::filesystem::path& path) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    // Runs on any exit from the scope, including an ASSERT that returns early.
    ~in_directory() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

TEST(Configuration, FieldsForTheLaterPhases) {
    temp_dir dir;
    dir.install_element_symbols();
    dir.mkdir("output/run1");
    // Declared after dir, so it is destroyed first and leaves the directory before the temp_dir is
    // removed.
    in_directory here(dir.path());
    isorates::model_state state;
    state.arguments = {"-", "a.sch", "60", "run1"};
    isorates::configure_run(state);
    EXPECT_EQ(state.init_file, "");
    // In command-line mode the scheme name is looked up under levels/.
    EXPECT_EQ(state.decay_file, "levels/a.sch");
    EXPECT_EQ(state.output_prefix, "output/run1/");
    EXPECT_EQ(state.time_cut, 60.0);
    // The expected value is the constant divided by the time cut, compared exactly.
    EXPECT_EQ(state.lambda_cut, 0.6931471805599453 / 60.0);
    EXPECT_EQ(state.general_file, "output/run1/general_information.txt");
    EXPECT_EQ(state.wk_file, "output/run1/weisskopf_approximation.txt");
    // Units 20 and 21 go to the general and Weisskopf files, so the next free unit is 22.
    EXPECT_EQ(state.next_unit, 22);
    EXPECT_EQ(state.files.general, 20);
    EXPECT_EQ(state.files.weisskopf, 21);
    // Entry 0 is "NN"; entries from 1 follow the records of element_symbols.txt.
    EXPECT_EQ(state.element_names[0], std::optional<std::string>("NN"));
    EXPECT_EQ(state.element_names[1], std::optional<std::string>("H"));
    EXPECT_EQ(state.element_names[26], std::optional<std::string>("Fe"));
    EXPECT_EQ(state.element_names[118], std::optional<std::string>("Og"));
    // Configuration leaves both output files open on their units.
    EXPECT_TRUE(state.io.is_open(20));
    EXPECT_TRUE(state.io.is_open(21));
}

TEST(Configuration, InitFileFields) {
    temp_dir dir;
    dir.install_element_symbols();
    dir.write("run.ini", init_file_records);
    dir.mkdir("out");
    in_directory here(dir.path());
    isorates::model_state state;
    state.arguments = {"run.ini"};
    isorates::configure_run(state);
    EXPECT_EQ(state.init_file, "run.ini");
    // The quoted init-file path becomes the prefix without an added slash.
    EXPECT_EQ(state.output_prefix, "out/run");
    // The scheme name is joined to the prefix with a slash, unlike the output file names.
    EXPECT_EQ(state.decay_file, "out/run/scheme.dat") << "looked up in the directory out/run";
    EXPECT_EQ(state.general_file, "out/rungeneral_information.txt");
    EXPECT_EQ(state.time_cut, 1.0);
    // A time cut of 1.0 leaves lambda_cut equal to the constant itself.
    EXPECT_EQ(state.lambda_cut, 0.6931471805599453);
}

struct symbols_case {
    const char* what;
    std::string content;
    std::vector<std::pair<int, std::string>> entries;  // proton number, symbol ("" : none given)
};

// Writes count records "S1" to "Scount", one per line, to reach and pass the table's record limit.
std::string numbered_symbols(int count) {
    std::string out;
    for (int k = 1; k <= count; ++k) {
        out += 'S';
        out += std::to_string(k);
        out += '\n';
    }
    return out;
}

TEST(Configuration, ElementSymbols) {
    // Blank records do not use up a proton number, so "He" after two blank lines is still 2, and
    // the last record is read without a final line feed. After 200 records the rest is ignored,
    // and an unclosed quote ends the table with no error.
    const symbols_case cases[] = {
        {"118 records", "", {{0, "NN"}, {1, "H"}, {2, "He"}, {118, "Og"}, {119, ""}}},
        {"blank records take no entry", "H\n\n   \nHe\nLi", {{1, "H"}, {2, "He"}, {3, "Li"}, {4, ""}}},
        {"only the first word of a record", "H hydrogen\nHe, helium\n", {{1, "H"}, {2, "He"}, {3, ""}}},
        {"CR LF records", "H\r\nHe\r\n", {{1, "H"}, {2, "He"}}},
        {"exactly 200 records", numbered_symbols(200), {{1, "S1"}, {199, "S199"}, {200, "S200"}}},
        {"more than 200 records: the rest is ignored", numbered_symbols(230), {{1, "S1"}, {200, "S200"}}},
        {"a record that cannot be read ends the table quietly", "H\n'He\n", {{1, "H"}, {2, ""}}},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        // Empty content stands for the installed symbols file.
        if (c.content.empty())
            dir.install_element_symbols();
        else
            dir.write("element_symbols.txt", c.content);
        // The command-line mode without argument 4 writes into output/, so it must exist.
        dir.mkdir("output");
        in_directory here(dir.path());
        isorates::model_state state;
        state.arguments = {"-", "a.sch", "60"};
        // None of these tables, including the malformed one, may make configure_run throw.
        ASSERT_NO_THROW(isorates::configure_run(state)) << c.what;
        for (const auto& [z, symbol] : c.entries) {
            const std::optional<std::string> expected =
                symbol.empty() ? std::nullopt : std::optional<std::string>(symbol);
            EXPECT_EQ(state.element_names[static_cast<std::size_t>(z)], expected) << c.what << ", Z = " << z;
        }
    }
}

}  // namespace
