// The operating system's error as the sentence that callers put into their messages.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "core/base/result.hpp"

namespace corvanta::platform {

inline std::string os_error_text(int code) {
    char buffer[256];
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", text, code);
}

inline core::Error os_error(int code = errno) { return core::fail(os_error_text(code)); }

}  // namespace corvanta::platform
