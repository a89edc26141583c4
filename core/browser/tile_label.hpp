// The name by which the host knows a browser tile's view: made by the page, checked here.
#pragma once

#include <string_view>

namespace corvanta::core {

inline constexpr std::string_view k_browser_label_prefix = "browser-";

// "browser-" exactly (letter case counts), then anything, the empty tile identifier included.
constexpr bool browser_label_valid(std::string_view label) { return label.starts_with(k_browser_label_prefix); }

}  // namespace corvanta::core
