#pragma once
// Shared by the reliability tests: a working directory prepared for a command-line run
// (element symbols, levels/, output/r/), a small level scheme that completes, and checks that a
// completed run left every table whole.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/run_binary.hpp"
#include "support/small_scheme.hpp"

namespace isorates::test {

// Element symbols, levels/<scheme_name> and the output directory output/r/.
inline void prepare_run(const temp_dir& dir, const std::string& scheme, const std::string& scheme_name = "t.sch") {
    dir.install_element_symbols();
    dir.write("levels/" + scheme_name, scheme);
    dir.mkdir("output/r");
}

// Runs "isorates - t.sch <cut> r" in `dir`.
inline run_result run_scheme(const temp_dir& dir, const std::string& cut = "1", double timeout = 60.0) {
    return run_binary(dir, {"-", "t.sch", cut, "r"}, "", timeout);
}

inline std::size_t count_lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Files directly in output/r, sorted.
inline std::vector<std::string> output_files(const temp_dir& dir) {
    std::vector<std::string> names;
    if (!dir.exists("output/r")) return names;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "output/r"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// After a completed run: every rate table holds its header and 1000 rows, ending at kT = 1000,
// and the report and both plot scripts are there and not empty.
inline void expect_complete_tables(const temp_dir& dir) {
    std::vector<std::string> names = output_files(dir);
    int tables = 0, scripts = 0;
    for (const std::string& name : names) {
        std::string content = dir.read("output/r/" + name);
        if (name.size() > 4 && name.substr(name.size() - 4) == ".dat") {
            ++tables;
            EXPECT_EQ(count_lines(content), 1001u) << name;
            std::size_t last = content.rfind('\n', content.size() - 2);
            EXPECT_EQ(content.substr(last + 1, 22), "   1000.0000000000000 ") << name;
        } else if (name.size() > 4 && name.substr(name.size() - 4) == ".gle") {
            ++scripts;
            EXPECT_FALSE(content.empty()) << name;
        }
    }
    EXPECT_GE(tables, 1);
    EXPECT_EQ(scripts, 2);
    EXPECT_FALSE(dir.read("output/r/general_information.txt").empty());
    EXPECT_FALSE(dir.read("output/r/weisskopf_approximation.txt").empty());
}

// Every regular file below `dir` with its content.
inline std::map<std::string, std::string> snapshot(const temp_dir& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& name : dir.files()) files[name] = dir.read(name);
    return files;
}

// The temporaries a run keeps in output/r until it completes.
inline int count_temporaries(const temp_dir& dir) {
    int count = 0;
    if (!dir.exists("output/r")) return 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "output/r"))
        count += entry.path().filename().string().rfind(".isorates-partial-", 0) == 0;
    return count;
}

// A small file system of `size` (tmpfs, "256k") mounted on `dir` / `relative` for the rest of this
// test process, in a mount namespace of its own; false where the system allows none (the test is
// then skipped). The files that were there are copied onto it.
inline bool mount_small_disk(const temp_dir& dir, const std::string& relative, const char* size) {
    if (::unshare(CLONE_NEWNS) != 0) {
        // Without the privilege, a user namespace of its own may allow one (this user as root).
        const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        try {
            write_file_bytes("/proc/self/setgroups", "deny");
            write_file_bytes("/proc/self/uid_map", "0 " + uid + " 1\n");
            write_file_bytes("/proc/self/gid_map", "0 " + gid + " 1\n");
        } catch (const std::exception&) {
            return false;
        }
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    std::map<std::string, std::string> kept;
    for (const auto& [name, content] : snapshot(dir))
        if (name.rfind(relative + "/", 0) == 0) kept[name] = content;
    const std::string options = std::string("size=") + size;
    if (::mount("none", (dir / relative).c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    for (const auto& [name, content] : kept) dir.write(name, content);
    return true;
}

inline void unmount_small_disk(const temp_dir& dir, const std::string& relative) {
    ::umount2((dir / relative).c_str(), MNT_DETACH);
}

// Waits for the child `pid`, polling every `poll`; its raw wait status, or -1 after 60 s (then the
// child is killed).
inline int wait_raw(pid_t pid, std::chrono::microseconds poll = std::chrono::microseconds(200)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(poll);
    }
    return status;
}

}  // namespace isorates::test
