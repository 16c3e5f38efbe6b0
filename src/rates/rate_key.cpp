#include "rates/rate_key.hpp"

namespace isorates {

const char* rate_method_name(rate_method method) { return method == rate_method::two_step ? "two-step" : "all-paths"; }

}  // namespace isorates
