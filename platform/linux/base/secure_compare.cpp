// libsodium's comparison looks at every byte, whatever it finds.
#include "platform/base/secure_compare.hpp"

#include <sodium.h>

namespace corvanta::platform {

bool secret_equal(std::string_view presented, std::string_view expected) {
    if (presented.size() != expected.size())
        return false;
    if (expected.empty())
        return true;
    return sodium_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

}  // namespace corvanta::platform
