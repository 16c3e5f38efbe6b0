// Write faults: a full disk, an output directory that disappears during the run, an output path
// that cannot be opened, and a standard output that cannot be written. Every write, close and
// rename is checked: the run ends with a diagnostic naming the file and status 2, and never
// reports success over a table that is missing or cut short.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "reliability/reliability_support.hpp"

namespace {

using namespace isorates::test;
namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The binary in `dir` with standard output going to `out_path` (any file, /dev/full, ...) and
// standard error to `err_path`; standard input is empty.
pid_t spawn(const temp_dir& dir, const std::vector<std::string>& args, const std::string& out_path,
            const std::string& err_path) {
    return spawn_binary(dir, args, "/dev/null", out_path, err_path);
}

// Exit status, or -1 after a signal or 60 s.
int wait_for(pid_t pid) {
    const int status = wait_raw(pid, std::chrono::milliseconds(2));
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A disk that fills while the run writes (a small file system of its own, with room for what the
// run expects to write but not for the last pages): the run ends with status 2 naming the file it
// could not write, and every earlier file is as it was.
TEST(WriteFaults, FullDiskEndsTheRunNamingTheFile) {
    temp_dir dir;
    prepare_run(dir, small_scheme);
    ASSERT_EQ(run_scheme(dir).status, 0);
    for (const std::string& name : output_files(dir)) dir.write("output/r/" + name, "earlier " + name + "\n");
    const auto before = snapshot(dir);
    if (!mount_small_disk(dir, "output/r", "380k")) GTEST_SKIP() << "no file system of its own here";
    run_result r = run_scheme(dir);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(contains(r.err, "cannot write output file \"output/r/")) << r.err;
    EXPECT_TRUE(contains(r.err, "No space left on device")) << r.err;
    EXPECT_EQ(snapshot(dir), before);
    unmount_small_disk(dir, "output/r");
}

// Opening fails: the output directory is missing, or an output path is a directory.
TEST(WriteFaults, OutputThatCannotBeOpened) {
    {
        SCOPED_TRACE("missing output directory");
        temp_dir dir;
        prepare_run(dir, small_scheme);
        fs::remove_all(dir / "output/r");
        run_result r = run_scheme(dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, "cannot open output file \"output/r/general_information.txt\"")) << r.err;
        EXPECT_FALSE(dir.exists("output/r"));  // directories are never created
    }
    for (const std::string name : {"general_information.txt", "056Fe_effective_lifetime_wk.dat", "Fe56_1_2.gle"}) {
        SCOPED_TRACE(name + " is a directory");
        temp_dir dir;
        prepare_run(dir, small_scheme);
        dir.mkdir("output/r/" + name);
        run_result r = run_scheme(dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, "\"output/r/" + name + "\": Is a directory")) << r.err;
    }
}

// An output path that is a named pipe nobody reads: the run does not wait for a reader forever.
TEST(WriteFaults, OutputThatIsAPipeWithoutReader) {
    for (const std::string name : {"general_information.txt", "056Fe_effective_lifetime_wk.dat"}) {
        SCOPED_TRACE(name);
        temp_dir dir;
        prepare_run(dir, small_scheme);
        ASSERT_EQ(::mkfifo((dir / ("output/r/" + name)).c_str(), 0600), 0);
        run_result r = run_binary(dir, {"-", "t.sch", "1", "r"}, "", 30.0);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, "\"output/r/" + name + "\"")) << r.err;
    }
}

// The output directory is removed while the run is under way: here while it waits for its level
// scheme, which comes through a named pipe, after the two run files were created. The tables can
// then not be created; the run says which and ends with status 2.
TEST(WriteFaults, OutputDirectoryRemovedDuringTheRun) {
    temp_dir dir;
    prepare_run(dir, "");
    fs::remove(dir / "levels/t.sch");
    ASSERT_EQ(::mkfifo((dir / "levels/t.sch").c_str(), 0600), 0);
    temp_dir capture;
    pid_t pid = spawn(dir, {"-", "t.sch", "1", "r"}, (capture / "out").string(), (capture / "err").string());
    ASSERT_GT(pid, 0);
    // Opening the pipe for writing waits until the run opens it for reading.
    int pipe = ::open((dir / "levels/t.sch").c_str(), O_WRONLY);
    ASSERT_GE(pipe, 0);
    EXPECT_GT(count_temporaries(dir), 0) << "the run files are open";
    fs::remove_all(dir / "output/r");
    ASSERT_EQ(::write(pipe, small_scheme.data(), small_scheme.size()), static_cast<ssize_t>(small_scheme.size()));
    ::close(pipe);
    int status = wait_for(pid);
    std::string err = capture.read("err");
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(contains(err, "\"output/r/")) << err;
    EXPECT_TRUE(contains(err, "No such file or directory")) << err;
    EXPECT_FALSE(contains(capture.read("out"), "Maximum temperature with valid assumptions")) << capture.read("out");
}

// Standard output that cannot take the progress lines (a full disk) or is closed: status 2, and
// the diagnostic still reaches standard error.
TEST(WriteFaults, StandardOutputThatCannotBeWritten) {
    temp_dir dir;
    prepare_run(dir, small_scheme);
    temp_dir capture;
    int status = wait_for(spawn(dir, {"-", "t.sch", "1", "r"}, "/dev/full", (capture / "err").string()));
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(contains(capture.read("err"), "cannot write standard output")) << capture.read("err");

    // The help and the version text too.
    for (const char* option : {"--help", "--version"}) {
        EXPECT_EQ(wait_for(spawn(dir, {option}, "/dev/full", (capture / "err").string())), 2) << option;
        EXPECT_TRUE(contains(capture.read("err"), "cannot write standard output")) << option;
    }

    // Standard output closed: the binary is run by a shell that closes it first.
    temp_dir dir2;
    prepare_run(dir2, small_scheme);
    pid_t pid = ::fork();
    if (pid == 0) {
        int err = ::open((capture / "err2").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || ::dup2(err, 2) < 0 || ::chdir(dir2.path().c_str()) != 0) ::_exit(127);
        ::close(1);
        ::execl(ISORATES_BINARY, ISORATES_BINARY, "-", "t.sch", "1", "r", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    EXPECT_EQ(wait_for(pid), 2);
    EXPECT_TRUE(contains(capture.read("err2"), "cannot write standard output")) << capture.read("err2");
}

}  // namespace
