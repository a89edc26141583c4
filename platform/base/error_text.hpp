// The operating system's error as the sentence that callers put into their messages.
#pragma once

#include <string>

namespace corvanta::platform {

// "No such file or directory (os error 2)".
std::string os_error_text(int code);

}  // namespace corvanta::platform
