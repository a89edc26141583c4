#include "platform/base/error_text.hpp"

#include <cstring>

#include <fmt/format.h>

namespace corvanta::platform {

std::string os_error_text(int code) {
    char buffer[256];
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", text, code);
}

}  // namespace corvanta::platform
