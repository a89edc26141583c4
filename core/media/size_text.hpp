// Byte counts as people read them, shared by every message about a file's size.
#pragma once

#include <cstdint>
#include <string>

namespace corvanta::core {

// "1023 bytes", "1.0 KB", "10 KB", "4.0 GB"; TB is the largest unit.
std::string size_text(std::uint64_t bytes);

}  // namespace corvanta::core
