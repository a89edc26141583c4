// Random bytes from libsodium, which reads the kernel's generator.
#include "platform/base/random.hpp"

#include <sodium.h>

#include "platform/base/crash.hpp"

namespace corvanta::platform {

void random_fill(std::span<std::uint8_t> bytes) {
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        panic("the system's random source could not be opened");
    randombytes_buf(bytes.data(), bytes.size());
}

}  // namespace corvanta::platform
