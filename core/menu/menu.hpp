// The application menu as data: its items and texts, the update item's label, and which of its
// shortcuts stay with the page.
#pragma once

#include <string>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::core {

struct UpdateLabel {
    std::string text;
    bool enabled = true;
    bool operator==(const UpdateLabel&) const = default;
};

UpdateLabel menu_update_label(const Json& status);

// The text that tells two builds apart: the label, a NUL, and "true" or "false".
std::string menu_signature(const UpdateLabel& label);

struct MenuEntry {
    enum class Kind { Item, Check, Separator, Quit };
    Kind kind = Kind::Item;
    std::string id;
    std::string text;
    std::string accel;        // a chord ("Ctrl+,", "F5", "Ctrl++"), or empty
    bool accel_to_page = false;  // shown beside the item, but the key is the page's
    bool enabled = true;
    bool checked = false;
};

struct Submenu {
    std::string text;
    std::vector<MenuEntry> entries;
};

// The three submenus, top to bottom, from the update label and the two panel flags.
std::vector<Submenu> menu_model(const UpdateLabel& update, bool plugin_bar_shown, bool activity_chip_shown);

// True when the page's keymap gives `chord` to one of its commands by default: the menu shows
// such a chord but leaves the key to the page.
bool menu_accel_is_page_key(const std::string& chord);

}  // namespace corvanta::core
