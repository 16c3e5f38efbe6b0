#pragma once

namespace isorates {

const char* usage_text();
const char* version_text();

}  // namespace isorates
