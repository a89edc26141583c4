// Event names the window shell accepts: letters, digits, "-", "/", ":" and "_".
#pragma once

#include <string_view>

namespace corvanta::core {

inline bool event_name_valid(std::string_view name) {
    if (name.empty())
        return false;
    for (unsigned char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '/' || c == ':' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace corvanta::core
