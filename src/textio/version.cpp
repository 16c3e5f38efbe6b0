#include "textio/version.hpp"

namespace isorates {

const char* version_text() { return "isorates 1.0.0\n"; }

}  // namespace isorates
