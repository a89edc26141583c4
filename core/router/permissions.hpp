// Which of the window shell's built-in functions a page may call: one grant, to the dashboard and
// the popped-out terminal windows, for pages of the program's own origin.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvanta::core {

enum class BuiltinArea : std::uint8_t {
    Application,
    Events,
    Images,
    Resources,
    Menus,
    Paths,
    Tray,
    Webviews,
    Windows,
    Clipboard,
    Dialogs,
    Shortcuts,
    Notifications,
    Opener,
};

enum class PageOrigin : std::uint8_t { Local, Remote };

// One function the grant allows, and to whom.
struct BuiltinGrant {
    std::string_view function;
    BuiltinArea area;
    PageOrigin origin;
    std::span<const std::string_view> windows;  // label patterns
};

struct BuiltinFunction {
    std::string_view name;
    BuiltinArea area;
};

// Resolved once from the granted permission sets; sorted by function name.
std::span<const BuiltinGrant> builtin_grant_table();

// Functions the shell has that the grant leaves out, so every page is refused them; sorted by name.
std::span<const BuiltinFunction> builtin_refused_functions();

// A glob on the whole label, in which "*" matches any run of characters.
bool window_label_matches(std::string_view pattern, std::string_view label);

// True only for a granted function called by a page of the local origin in a matching window.
bool builtin_permitted(std::string_view function, std::string_view window_label, bool local_origin);

// "Command {function} not allowed by ACL"
std::string acl_refusal(std::string_view function);

}  // namespace corvanta::core
