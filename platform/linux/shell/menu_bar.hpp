// The application menu on GTK: a menu bar built from the shell's menu, and chords as GTK keys.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/shell.hpp"

namespace corvanta::platform::linux_shell {

struct GtkChord {
    guint key = 0;
    GdkModifierType mods = GdkModifierType(0);
};

// "Ctrl+Shift+K", "F5", "Ctrl++" as a GTK key and modifiers; nothing for a chord it cannot read.
std::optional<GtkChord> gtk_chord_parse(const std::string& chord);

// Builds a menu bar; `activate` runs with the item's id and, for a check item, its new mark.
// `items` receives every item widget by id, for later changes of text and sensitivity.
core::Result<GtkWidget*> menu_bar_build(const std::vector<MenuSubmenu>& submenus,
                                        std::function<void(const std::string&, bool)> activate,
                                        std::multimap<std::string, GtkWidget*>& items);

}  // namespace corvanta::platform::linux_shell
