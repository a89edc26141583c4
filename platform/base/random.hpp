// The system's random source.
#pragma once

#include <cstdint>
#include <span>

namespace corvanta::platform {

void random_fill(std::span<std::uint8_t> bytes);

}  // namespace corvanta::platform
