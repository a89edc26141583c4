// The last system call's error as a failed result.
#pragma once

#include <cerrno>

#include "core/base/result.hpp"
#include "platform/base/error_text.hpp"

namespace corvanta::platform {

inline core::Error os_error(int code = errno) { return core::fail(os_error_text(code)); }

}  // namespace corvanta::platform
