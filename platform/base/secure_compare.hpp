// Comparing secrets in constant time.
#pragma once

#include <string_view>

namespace corvanta::platform {

// Equal only when the lengths match and every byte does; the time taken does not depend on
// where the first difference lies.
bool secret_equal(std::string_view presented, std::string_view expected);

}  // namespace corvanta::platform
