#pragma once
#include <string>

namespace isorates {

// The text of --help; its options come from the option table (run/options.hpp).
const std::string& usage_text();

}  // namespace isorates
