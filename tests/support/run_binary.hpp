#pragma once
// Test support: run the built isorates binary in a fresh temporary working directory.
//
//   isorates::test::temp_dir dir;                 // a new empty directory, removed with the object
//   dir.path()                                    // its absolute path (std::filesystem::path)
//   dir.write("output/x.ini", "'out'\n...")       // writes a file (parent directories are created)
//   dir.mkdir("output")                           // creates a directory (and its parents)
//   dir.install_element_symbols()                 // copies the repository's element_symbols.txt
//   dir.read("output/general_information.txt")    // whole file as bytes; throws when missing
//   dir.exists("output/x")                        // file or directory present?
//   dir.files()                                   // every regular file, relative paths, sorted
//
//   isorates::test::run_result r = isorates::test::run_binary(dir, {"-", "a.sch", "60", "run1"});
//   r.status       exit status (0, 1, 2, ...); -1 when killed by a signal or by the timeout
//   r.out, r.err   standard output and standard error, byte for byte
//   r.timed_out    true when the run was killed after `timeout_seconds`
//
//   run_binary(dir, args, stdin_text)             // standard input holds exactly stdin_text
//                                                 // (empty: at end of file at once)
//   run_binary(dir, args, stdin_text, 30.0)       // timeout in seconds (default 60)
//   run_binary(dir, args, "", 60.0, hook)         // hook() runs in the child before the binary
//
// The binary is ISORATES_BINARY (compile definition of the test target); ISORATES_SOURCE_DIR is the
// repository root. Standard output and error are captured through files outside the working
// directory, so the directory holds only what the run itself created.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef ISORATES_BINARY
#error "ISORATES_BINARY must name the built binary"
#endif
#ifndef ISORATES_SOURCE_DIR
#error "ISORATES_SOURCE_DIR must name the repository root"
#endif

namespace isorates::test {

inline std::string read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

inline void write_file_bytes(const std::filesystem::path& path, std::string_view content) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

class temp_dir {
public:
    temp_dir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "isorates_test_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~temp_dir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

    void write(const std::string& relative, std::string_view content) const {
        write_file_bytes(path_ / relative, content);
    }
    void mkdir(const std::string& relative) const { std::filesystem::create_directories(path_ / relative); }
    std::string read(const std::string& relative) const { return read_file_bytes(path_ / relative); }
    bool exists(const std::string& relative) const { return std::filesystem::exists(path_ / relative); }
    void install_element_symbols() const {
        write("element_symbols.txt",
              read_file_bytes(std::filesystem::path(ISORATES_SOURCE_DIR) / "element_symbols.txt"));
    }
    // Every regular file below the directory, as sorted relative paths.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_))
            if (entry.is_regular_file()) out.push_back(std::filesystem::relative(entry.path(), path_).string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::filesystem::path path_;
};

struct run_result {
    int status = -1;
    std::string out;
    std::string err;
    bool timed_out = false;
};

// Starts the binary in `dir` with standard input, output and error taken from and sent to the
// given paths (any file: /dev/null, /dev/full, a named pipe ...); returns the child's pid.
// `before_exec` runs in the child just before the binary starts (to lower a resource limit, say).
inline pid_t spawn_binary(const temp_dir& dir, const std::vector<std::string>& args, const std::string& in_path,
                          const std::string& out_path, const std::string& err_path, void (*before_exec)() = nullptr) {
    std::vector<std::string> argv_storage;
    argv_storage.push_back(ISORATES_BINARY);
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = ::open(in_path.c_str(), O_RDONLY);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
            ::chdir(dir.path().c_str()) != 0)
            ::_exit(127);
        if (before_exec != nullptr) before_exec();
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

inline run_result run_binary(const temp_dir& dir, const std::vector<std::string>& args,
                             const std::string& stdin_text = "", double timeout_seconds = 60.0,
                             void (*before_exec)() = nullptr) {
    temp_dir capture;  // stdin/stdout/stderr files, kept out of the working directory
    const std::filesystem::path in_path = capture / "stdin", out_path = capture / "stdout",
                                err_path = capture / "stderr";
    write_file_bytes(in_path, stdin_text);
    const pid_t pid = spawn_binary(dir, args, in_path.string(), out_path.string(), err_path.string(), before_exec);

    run_result result;
    int wait_status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    for (;;) {
        pid_t done = ::waitpid(pid, &wait_status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wait_status, 0);
            result.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    result.status = (!result.timed_out && WIFEXITED(wait_status)) ? WEXITSTATUS(wait_status) : -1;
    result.out = read_file_bytes(out_path);
    result.err = read_file_bytes(err_path);
    return result;
}

}  // namespace isorates::test
