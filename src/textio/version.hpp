#pragma once

namespace isorates {

// "isorates 1.0.0 (commit 7c3a972e01ab)\n": what --version prints and every exported file names as
// its maker; the commit is "unknown" in a build from sources without git.
const char* version_text();

}  // namespace isorates
