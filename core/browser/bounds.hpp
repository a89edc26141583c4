// The rectangle a browser tile's view goes over, as the page sends it, and where that puts the view
// in the window at the dashboard's zoom.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

// CSS pixels of the dashboard document.
struct Bounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool visible = false;
};

// Logical pixels of the window.
struct BrowserPlacement {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// An object with x, y, width and height (numbers) and an optional boolean visible, or an array of
// four or five of them in that order. The error is the reason alone, in the deserializer's words
// ("missing field `x`", "invalid length 3, expected struct Bounds with 5 elements", …).
// `duplicate` is a key the object's text held twice, which a parsed value no longer shows.
Result<Bounds> bounds_from_json(const Json& value, const std::optional<std::string>& duplicate = std::nullopt);

// The command argument `key` of `arguments` read as Bounds, with the framework's rejection text.
// `arguments_text` is the text `arguments` was parsed from, where a repeated key still shows.
Result<Bounds> bounds_argument(const Json& arguments, std::string_view arguments_text, std::string_view key,
                               std::string_view command);

// The first key that occurs twice directly inside the object of the top-level member `member` of
// the JSON text; nothing when there is none or the text does not parse.
std::optional<std::string> json_member_duplicate_key(std::string_view text, std::string_view member);

// Position times the zoom; size times the zoom but never below one logical pixel.
BrowserPlacement browser_placement(const Bounds& bounds, double zoom);

// A place request shows the view only when it is visible and at least one CSS pixel each way.
bool browser_bounds_shown(const Bounds& bounds);

}  // namespace corvanta::core
