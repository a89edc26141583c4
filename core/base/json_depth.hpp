// How deeply a JSON text nests, read without parsing: the host refuses texts nested deeper than it
// can write back out, before they reach a parser or a handler.
#pragma once

#include <cstddef>
#include <string_view>

namespace corvanta::core {

inline constexpr std::size_t json_depth_limit = 256;

inline std::size_t json_depth(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest)
                deepest = depth;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

}  // namespace corvanta::core
