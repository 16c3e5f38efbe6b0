#pragma once

namespace isorates {

// "isorates 1.0.0\n": what --version prints and every exported file names as its maker.
const char* version_text();

}  // namespace isorates
