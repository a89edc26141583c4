// Event names the window shell accepts: letters, digits, "-", "/", ":" and "_".
#pragma once

#include <string_view>

#include "core/base/ascii.hpp"

namespace corvanta::core {

inline bool event_name_valid(std::string_view name) {
    if (name.empty())
        return false;
    for (unsigned char c : name) {
        bool ok = ascii_alnum(static_cast<char>(c)) || c == '-' ||
                  c == '/' || c == ':' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace corvanta::core
