#pragma once
// Shared set-up of the fuzz targets: each process works in a private scratch directory, and the
// console output of the phases goes nowhere.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace isorates::fuzz {

inline void enter_scratch_directory() {
    char pattern[] = "/tmp/isorates_fuzz_XXXXXX";
    if (::mkdtemp(pattern) == nullptr || ::chdir(pattern) != 0) {
        std::perror("isorates fuzz: scratch directory");
        std::abort();
    }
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
