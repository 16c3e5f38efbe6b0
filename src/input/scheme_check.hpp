#pragma once
// --check SCHEME: reads and checks a level scheme the way a run does, up to the completed network,
// and writes no file: a table of the levels on standard output, then every warning.
#include <optional>
#include <string>

#include "network/estimate_settings.hpp"

namespace isorates {

struct check_request {
    std::string scheme;                   // path of the level scheme file
    std::optional<std::string> time_cut;  // --time-cut text; else the third value of record 1
    estimate_policy policy = estimate_policy::specified;
    std::string structure_file;  // --structure; empty: none
};

// Returns the exit status: 0 when the scheme would run, 1 when a check stops it, 2 when it cannot
// be read (the diagnostic on standard error).
int check_level_scheme(const check_request& request);

}  // namespace isorates
