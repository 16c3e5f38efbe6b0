#pragma once
// Shared set-up of the fuzz targets: each process works in a private scratch directory, and the
// console output of the phases goes nowhere.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace isorates::fuzz {

inline std::string& scratch_directory() {
    static std::string path;
    return path;
}

// Below $TMPDIR (or /tmp); removed when the fuzzer ends normally. Corpus and artifact paths given
// to a target must be absolute, since it works in this directory.
inline void enter_scratch_directory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/isorates_fuzz_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) {
        std::perror("isorates fuzz: scratch directory");
        std::abort();
    }
    scratch_directory() = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratch_directory(), ignored);
    });
    // The phases write progress and messages to standard output; keep the fuzzer's own report on
    // standard error readable.
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        ::dup2(null, 1);
        ::close(null);
    }
}

inline void write_file(const std::string& path, const char* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    if (std::fclose(f) != 0) std::abort();
}

}  // namespace isorates::fuzz
