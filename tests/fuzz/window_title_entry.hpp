// One input for what a window's title carries: the bytes as the system gave them, cleaned for the
// page and read for its place. Shared by the libFuzzer target and the unit test that replays
// seeds and their mutations. A fault aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/utf8.hpp"
#include "core/studio/window_title.hpp"

namespace corvanta::fuzz {

inline int window_title_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string title = core::window_title_clean(bytes);
    // 511 UTF-16 units take at most 1,533 bytes of UTF-8.
    if (!core::utf8_valid(title) || title.size() > 1533)
        std::abort();
    const std::string place = core::studio_place_from_title(title);
    if (place.size() > title.size() || !core::utf8_valid(place) || core::unicode_trim(place) != place)
        std::abort();
    return 0;
}

}  // namespace corvanta::fuzz
