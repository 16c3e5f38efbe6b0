#pragma once

namespace isorates {

const char* usage_text();

}  // namespace isorates
