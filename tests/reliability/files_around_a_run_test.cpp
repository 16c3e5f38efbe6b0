// What a run does to the files around it, through the binary: an interrupted or killed re-run, a
// run that fails while opening its tables, links named like outputs, element symbols that would
// leave the output directory, input without end, a closed pipe and a file size limit, an output
// directory replaced mid-run, two runs into one directory, no threads to be had, and a scheme too
// large for memory or disk. Each case checks the status, the message and every file before and
// after: an output file is either as it was before the run or complete.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "reliability/reliability_support.hpp"

namespace {

using namespace isorates::test;
namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

#if defined(__SANITIZE_ADDRESS__)
constexpr bool under_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool under_sanitizer = true;
#else
constexpr bool under_sanitizer = false;
#endif
#else
constexpr bool under_sanitizer = false;
#endif

// A directory after a complete run of `scheme`, with every output file then overwritten by a
// marker naming it: whatever a later run leaves can be told apart, file by file, from an earlier
// run's content (the marker) and from this run's complete content (`complete`).
struct earlier_run {
    temp_dir dir;
    std::map<std::string, std::string> complete;  // output/r/... -> a complete run's content
    explicit earlier_run(const std::string& scheme) {
        prepare_run(dir, scheme);
        run_result r = run_scheme(dir);
        EXPECT_EQ(r.status, 0) << r.err;
        for (const std::string& name : output_files(dir)) {
            const std::string path = "output/r/" + name;
            complete[path] = dir.read(path);
            dir.write(path, marker(path));
        }
    }
    static std::string marker(const std::string& path) { return "earlier run: " + path + "\n"; }
    // Every file as the earlier run left it.
    void expect_unchanged() const {
        for (const auto& [path, content] : complete) EXPECT_EQ(dir.read(path), marker(path)) << path;
        EXPECT_EQ(output_files(dir).size(), complete.size());
    }
    // Every file either as before or complete; no temporary left. Returns how many are complete.
    int expect_each_old_or_complete() const {
        int renewed = 0;
        for (const auto& [path, content] : complete) {
            const std::string now = dir.read(path);
            EXPECT_TRUE(now == marker(path) || now == content) << path << ": " << now.substr(0, 80);
            renewed += now == content;
        }
        EXPECT_EQ(output_files(dir).size(), complete.size());
        return renewed;
    }
};

// Starts "isorates - t.sch 1 r" in `dir` and returns once it has opened at least `files` outputs
// (their temporaries exist), or has ended. `pid` receives the child; output to `capture`.
pid_t start_run(const temp_dir& dir, const temp_dir& capture, int files, void (*before_exec)() = nullptr) {
    const pid_t pid = spawn_binary(dir, {"-", "t.sch", "1", "r"}, "/dev/null", (capture / "out").string(),
                                   (capture / "err").string(), before_exec);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (count_temporaries(dir) < files && std::chrono::steady_clock::now() < deadline) {
        int status;
        if (::waitpid(pid, &status, WNOHANG | WNOWAIT) == pid) break;  // ended early: the caller sees it
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return pid;
}

// Starts "isorates - t.sch 1 r" in `dir` with its level scheme coming through a named pipe, and
// returns once the run waits for it: the output directory is locked and the run files opened.
// feed() then hands over `scheme` and lets the run go on.
struct run_waiting_for_scheme {
    pid_t pid = -1;
    int pipe = -1;
    run_waiting_for_scheme(const temp_dir& dir, const temp_dir& capture, void (*before_exec)() = nullptr) {
        fs::remove(dir / "levels/t.sch");
        EXPECT_EQ(::mkfifo((dir / "levels/t.sch").c_str(), 0600), 0);
        pid = spawn_binary(dir, {"-", "t.sch", "1", "r"}, "/dev/null", (capture / "out").string(),
                           (capture / "err").string(), before_exec);
        pipe = ::open((dir / "levels/t.sch").c_str(), O_WRONLY);  // waits until the run opens it
        EXPECT_GE(pipe, 0);
    }
    int feed(const std::string& scheme) {
        EXPECT_EQ(::write(pipe, scheme.data(), scheme.size()), static_cast<ssize_t>(scheme.size()));
        ::close(pipe);
        return wait_raw(pid);
    }
};

// 1. An interrupted re-run: every file stays as before or is complete. A caught signal removes the
// temporaries and still ends the process by that signal; after SIGKILL the next run removes them.
TEST(FilesAroundARun, InterruptedRerunLeavesEachFileOldOrComplete) {
    const std::string scheme = many_isomers_scheme(12);  // 169 rate tables
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal_number));
        // The signal goes out once every table is open; should the run complete first on a very
        // fast machine, it is tried again.
        std::unique_ptr<earlier_run> attempt;
        int status = 0;
        for (int tries = 0; tries < 3 && !WIFSIGNALED(status); ++tries) {
            attempt = std::make_unique<earlier_run>(scheme);
            temp_dir capture;
            // Default dispositions in the child: a test started in the background or under nohup
            // has SIGINT or SIGHUP ignored, and the run keeps a signal ignored from its start.
            const pid_t pid = start_run(attempt->dir, capture, static_cast<int>(attempt->complete.size()), [] {
                for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
            });
            ::kill(pid, signal_number);
            status = wait_raw(pid);
        }
        const earlier_run& earlier = *attempt;
        const int outputs = static_cast<int>(earlier.complete.size());
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the signal: " << status;
        EXPECT_EQ(WTERMSIG(status), signal_number);
        if (signal_number == SIGKILL) {
            EXPECT_GT(count_temporaries(earlier.dir), 0) << "a killed run leaves its temporaries";
            for (const auto& [path, content] : earlier.complete)
                EXPECT_EQ(earlier.dir.read(path), earlier_run::marker(path)) << path;
            // The next run recognises them as leftovers: none remain, every table is whole.
            run_result next = run_scheme(earlier.dir);
            EXPECT_EQ(next.status, 0) << next.err;
            EXPECT_EQ(count_temporaries(earlier.dir), 0);
            EXPECT_EQ(earlier.expect_each_old_or_complete(), outputs);
        } else {
            EXPECT_EQ(count_temporaries(earlier.dir), 0);
            EXPECT_EQ(earlier.expect_each_old_or_complete(), 0) << "signalled before the commit";
        }
    }
}

// A hangup ignored when the run starts (nohup) stays ignored: the run completes.
TEST(FilesAroundARun, HangupIgnoredFromTheStartStaysIgnored) {
    earlier_run earlier(small_scheme);
    temp_dir capture;
    run_waiting_for_scheme run(earlier.dir, capture, [] { ::signal(SIGHUP, SIG_IGN); });
    ::kill(run.pid, SIGHUP);
    const int status = run.feed(small_scheme);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << capture.read("err");
    EXPECT_EQ(earlier.expect_each_old_or_complete(), static_cast<int>(earlier.complete.size()));
}

// 2. A run that fails while opening its tables ends with status 2 and leaves every earlier file
// as it was; the message names the real cause.
TEST(FilesAroundARun, FailureWhileOpeningLeavesEarlierFilesUnchanged) {
    const std::string table = "output/r/056Fe_level_001_to_056Co_effective_decay_wk.dat";
    struct opening_failure {
        const char* what;
        std::function<void(const temp_dir&)> cause;
        std::string message;
    };
    std::vector<opening_failure> cases = {
        {"a directory where a table goes",
         [&](const temp_dir& d) {
             fs::remove(d / table);
             d.mkdir(table);
         },
         "\"" + table + "\": Is a directory"},
        {"a named pipe nobody reads where a table goes",
         [&](const temp_dir& d) {
             fs::remove(d / table);
             ASSERT_EQ(::mkfifo((d / table).c_str(), 0600), 0);
         },
         "\"" + table + "\": No such device or address"},
        {"two reactions to the same product nucleus",
         [](const temp_dir& d) {
             d.write("levels/t.sch", "26 30\n2\n1 1 -1 0.0\n2 1 -1 0.0\n" + small_scheme.substr(19));
         },
         "the reactions with IDs 1 and 2 of the level scheme both lead to the same product nucleus (Z = 27, N = 29): "
         "their tables would have the same name \"056Fe_level_001_to_056Co_effective_decay_wk.dat\""},
    };
    // A file the user may not write stays refused, though the run would only replace it (root may
    // write any file).
    if (::geteuid() != 0)
        cases.push_back({"a table the user may not write",
                         [&](const temp_dir& d) { fs::permissions(d / table, fs::perms::owner_read); },
                         "\"" + table + "\": Permission denied"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        earlier_run earlier(small_scheme);
        c.cause(earlier.dir);
        const auto before = snapshot(earlier.dir);
        run_result r = run_scheme(earlier.dir, "1", 30.0);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        EXPECT_FALSE(contains(r.err, "256")) << r.err;
        EXPECT_EQ(snapshot(earlier.dir), before);
        EXPECT_EQ(count_temporaries(earlier.dir), 0);
    }
}

// 3. Links named like outputs are replaced by the run's file (rename over the directory entry),
// never written through: a link's target outside the directory keeps its content, a dangling link
// creates nothing, the other name of a hard link keeps the old content.
TEST(FilesAroundARun, LinksAreReplacedNeverWrittenThrough) {
    struct link_case {
        const char* what;
        const char* output;  // below output/r
        bool hard;
        bool dangling;
    } cases[] = {
        {"symbolic link to a file outside", "general_information.txt", false, false},
        {"symbolic link to a table outside", "056Fe_effective_lifetime_wk.dat", false, false},
        {"dangling symbolic link", "Fe56_beta.gle", false, true},
        {"hard link to a file outside", "weisskopf_approximation.txt", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        prepare_run(dir, small_scheme);
        dir.write("elsewhere/target", "not the run's\n");
        const fs::path output = dir / (std::string("output/r/") + c.output);
        if (c.hard)
            fs::create_hard_link(dir / "elsewhere/target", output);
        else
            fs::create_symlink(dir / (c.dangling ? "elsewhere/missing" : "elsewhere/target"), output);
        run_result r = run_scheme(dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(dir.read("elsewhere/target"), "not the run's\n");
        EXPECT_FALSE(dir.exists("elsewhere/missing"));
        EXPECT_FALSE(fs::is_symlink(output));
        EXPECT_NE(dir.read(std::string("output/r/") + c.output), "not the run's\n");
        expect_complete_tables(dir);
    }
}

// 4. Element symbols that would put files outside the output directory, or hold control
// characters, end the run naming their line; nothing is written anywhere.
TEST(FilesAroundARun, UnsafeElementSymbolsEndTheRunNamingTheLine) {
    struct symbol_case {
        const char* what;
        std::string symbol;  // line 26 (Fe) of element_symbols.txt
        std::string message;
    } cases[] = {
        {"slash", "'../../x/Fe'", "line 26: the element symbol of Z = 26, \"../../x/Fe\", holds a slash"},
        {"two dots", "'..'", "line 26: the element symbol of Z = 26, \"..\", holds \"..\""},
        {"NUL", std::string("'F\0e'", 5),
         "line 26: the element symbol of Z = 26, \"F\\x00e\", holds a control character"},
        {"escape character", "'F\x1b[2Je'",
         "line 26: the element symbol of Z = 26, \"F\\x1b[2Je\", holds a control character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        prepare_run(dir, small_scheme);
        std::string symbols = dir.read("element_symbols.txt");
        std::size_t start = 0;
        for (int line = 1; line < 26; ++line) start = symbols.find('\n', start) + 1;
        symbols.replace(start, symbols.find('\n', start) - start, c.symbol);
        dir.write("element_symbols.txt", symbols);
        const auto before = snapshot(dir);
        run_result r = run_scheme(dir);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_TRUE(contains(r.err, "element_symbols.txt, " + c.message)) << r.err;
        EXPECT_EQ(snapshot(dir), before);
    }
}

// 5. Input without end, or far beyond any level scheme: a bounded read, then status 2 naming the
// file, quickly and without gigabytes of memory.
TEST(FilesAroundARun, OversizedInputIsRefused) {
    struct input_case {
        const char* what;
        std::function<void(const temp_dir&)> make;
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {"level scheme that is /dev/zero",
         [](const temp_dir& d) {
             fs::remove(d / "levels/t.sch");
             fs::create_symlink("/dev/zero", d / "levels/t.sch");
         },
         {"-", "t.sch", "1", "r"},
         "levels/t.sch"},
        {"init file of 300 MiB",
         [](const temp_dir& d) {
             d.write("big.ini", "");
             fs::resize_file(d / "big.ini", 300u << 20);  // sparse: takes no disk
         },
         {"big.ini"},
         "big.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        earlier_run earlier(small_scheme);
        c.make(earlier.dir);
        const auto start = std::chrono::steady_clock::now();
        run_result r = run_binary(earlier.dir, c.args, "", 60.0);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, "input file \"" + c.named + "\" is larger than 256 MiB")) << r.err;
        earlier.expect_unchanged();
    }
    // The name of the init file at the prompt, from a standard input without line feeds.
    temp_dir dir, capture;
    dir.install_element_symbols();
    const pid_t pid = spawn_binary(dir, {}, "/dev/zero", (capture / "out").string(), (capture / "err").string());
    const int status = wait_raw(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_TRUE(contains(capture.read("err"), "standard input holds more than 1 MiB")) << capture.read("err");
    EXPECT_EQ(dir.files(), std::vector<std::string>{"element_symbols.txt"});
}

// 6. SIGPIPE and SIGXFSZ are ignored: a standard output whose reader is gone and a file size limit
// make the writes fail, and the run ends with status 2 naming standard output or the file, every
// earlier file as it was.
TEST(FilesAroundARun, ClosedPipeAndFileSizeLimitEndWithStatus2) {
    struct limit_case {
        const char* what;
        void (*before_exec)();
        std::string message;
    } cases[] = {
        {"standard output a pipe without reader",
         [] {
             int ends[2];
             if (::pipe(ends) != 0 || ::dup2(ends[1], 1) < 0) ::_exit(127);
             ::close(ends[0]);
         },
         "cannot write standard output: Broken pipe"},
        {"file size limit below the nucleus table",
         [] {
             rlimit limit{60000, 60000};
             ::setrlimit(RLIMIT_FSIZE, &limit);
         },
         "cannot write output file \"output/r/056Fe_effective_lifetime_wk.dat\": File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        earlier_run earlier(small_scheme);
        run_result r = run_binary(earlier.dir, {"-", "t.sch", "1", "r"}, "", 60.0, c.before_exec);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        earlier.expect_unchanged();
        EXPECT_EQ(count_temporaries(earlier.dir), 0);
    }
}

// 7. Files reopened per block (beyond the descriptor limit) write into the directory the run
// opened; when the output directory is replaced mid-run the run ends with status 2 instead of
// reporting success, and leaves neither the new directory nor the moved one with its files.
TEST(FilesAroundARun, OutputDirectoryReplacedMidRun) {
    const std::string scheme = many_isomers_scheme(12);
    earlier_run earlier(scheme);
    temp_dir capture;
    run_waiting_for_scheme run(earlier.dir, capture, [] {
        rlimit limit{80, 80};  // a few held descriptors, the other tables reopened per block
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    fs::rename(earlier.dir / "output/r", earlier.dir / "output/moved");
    earlier.dir.mkdir("output/r");
    const int status = run.feed(scheme);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_TRUE(
        contains(capture.read("err"), "the output directory \"output/r/\" was removed or replaced during the run"))
        << capture.read("err");
    EXPECT_TRUE(output_files(earlier.dir).empty());
    for (const auto& [path, content] : earlier.complete) {
        const std::string moved = "output/moved/" + path.substr(9);
        EXPECT_EQ(earlier.dir.read(moved), earlier_run::marker(path)) << moved;
    }
    for (const auto& entry : fs::directory_iterator(earlier.dir / "output/moved"))
        EXPECT_NE(entry.path().filename().string().rfind(".isorates-partial-", 0), 0u) << entry.path();
}

// Two runs into one output directory never interleave: the second ends with status 2 at once,
// writing nothing; the first completes.
TEST(FilesAroundARun, SecondRunIntoTheSameDirectoryIsRefused) {
    earlier_run earlier(small_scheme);
    temp_dir capture;
    run_waiting_for_scheme first(earlier.dir, capture);
    temp_dir second_dir;  // the same output directory, through a symbolic link
    second_dir.install_element_symbols();
    second_dir.write("levels/t.sch", small_scheme);
    second_dir.mkdir("output");
    fs::create_directory_symlink(earlier.dir / "output/r", second_dir / "output/r");
    const auto before = snapshot(earlier.dir);
    run_result second = run_scheme(second_dir);
    EXPECT_EQ(second.status, 2);
    EXPECT_TRUE(contains(second.err, "another run is writing to \"output/r/\"")) << second.err;
    EXPECT_EQ(snapshot(earlier.dir), before);
    const int status = first.feed(small_scheme);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << capture.read("err");
    EXPECT_EQ(earlier.expect_each_old_or_complete(), static_cast<int>(earlier.complete.size()));
}

// Threads that cannot be created (every thread stack larger than the address space allows): the
// run computes on one thread, with the same results, instead of ending with "internal error".
TEST(FilesAroundARun, NoThreadsMeansOneThread) {
    if (under_sanitizer) GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
    // 80 levels, two long-lived: enough work per temperature for worker threads.
    std::string scheme = "13 13\n1\n1 1 -1 0.0\n80\n1 0.0 0 1 1e9 1\n1 1 1\n2 10.0 2 1 1e6 1\n0 1 1\n";
    for (int i = 3; i <= 80; ++i)
        scheme += std::to_string(i) + " " + std::to_string(10 * i) + ".0 " + std::to_string(i % 4) +
                  " 1 1e-12 2\n0 1 1\n0 2 1\n";
    temp_dir reference, limited;
    prepare_run(reference, scheme);
    prepare_run(limited, scheme);
    ASSERT_EQ(run_scheme(reference).status, 0);
    run_result r = run_binary(limited, {"-", "t.sch", "1", "r"}, "", 60.0, [] {
        rlimit stack{rlim_t{4} << 30, rlim_t{4} << 30}, space{rlim_t{2} << 30, rlim_t{2} << 30};
        ::setrlimit(RLIMIT_STACK, &stack);
        ::setrlimit(RLIMIT_AS, &space);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    // The scheme's own warnings (equal spins) and the notes of every plain run (where its two-step
    // rates hold, how the systematics would estimate) may stand there; no diagnostic of the run does.
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("isorates: validity: ", 0) == 0 || line.rfind("isorates: estimates: ", 0) == 0) continue;
        EXPECT_EQ(line.find("isorates:"), std::string::npos) << line;
    }
    EXPECT_EQ(snapshot(limited), snapshot(reference));
}

// The memory guard weighs the whole run (level tables, rate plan, a temperature's tables) and
// refuses, with the figure, before writing anything.
TEST(FilesAroundARun, SchemeTooLargeForMemoryIsRefusedBeforeWriting) {
    if (under_sanitizer) GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
    // 5000 levels: their level tables alone (1.0 GiB) fit in 1.5 GiB of address space, the whole
    // run does not.
    std::string scheme = "26 30\n1\n1 1 -1 0.0\n5000\n";
    for (int i = 1; i <= 5000; ++i) scheme += std::to_string(i) + " " + std::to_string(i) + ".0 0 1 1e-12 0\n";
    temp_dir dir;
    prepare_run(dir, scheme);
    dir.write("output/r/general_information.txt", "earlier\n");
    dir.write("output/r/weisskopf_approximation.txt", "earlier\n");
    const auto before = snapshot(dir);
    run_result r = run_binary(dir, {"-", "t.sch", "1", "r"}, "", 60.0, [] {
        rlimit space{rlim_t{3} << 29, rlim_t{3} << 29};
        ::setrlimit(RLIMIT_AS, &space);
    });
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err,
                         "the level scheme's count of levels, 5000, needs tables of about 1.72 GiB, more than "
                         "the address-space limit's remaining 1.4"))
        << r.err;
    EXPECT_EQ(snapshot(dir), before);
}

// The disk guard: tables that cannot fit on the output directory's file system are refused, with
// the figure, before any is written (a small file system of its own, where the system allows one).
TEST(FilesAroundARun, TablesTooLargeForTheDiskAreRefusedBeforeWriting) {
    earlier_run earlier(small_scheme);
    if (!mount_small_disk(earlier.dir, "output/r", "256k")) GTEST_SKIP() << "no file system of its own here";
    run_result r = run_scheme(earlier.dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(
        r.err, "the rate tables of 2 long-lived levels and 1 channels, with the Weisskopf log, would write about"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "free on its file system")) << r.err;
    earlier.expect_unchanged();
    EXPECT_EQ(count_temporaries(earlier.dir), 0);
    unmount_small_disk(earlier.dir, "output/r");
}

}  // namespace
