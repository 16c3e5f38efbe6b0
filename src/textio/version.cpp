#include "textio/version.hpp"

// The build names the commit (git describe at configure time); a build from elsewhere says so.
#ifndef ISORATES_COMMIT
#define ISORATES_COMMIT "unknown"
#endif

namespace isorates {

const char* version_text() { return "isorates 1.0.0 (commit " ISORATES_COMMIT ")\n"; }

}  // namespace isorates
