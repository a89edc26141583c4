// What a Studio window's title says: the text as the page gets it, and the place it shows.
#pragma once

#include <string>
#include <string_view>

namespace corvanta::core {

// Invalid UTF-8 as U+FFFD, cut to the first 511 UTF-16 units; a character that would be split
// there becomes one U+FFFD.
std::string window_title_clean(std::string_view raw);

// "Car Steal - Roblox Studio" → "Car Steal": the title trimmed, without a final hyphen, en dash or
// em dash followed by " Roblox Studio" (any ASCII case); a title that is only the words Roblox
// Studio is no place (""); any other title is the place as a whole.
std::string studio_place_from_title(std::string_view title);

}  // namespace corvanta::core
