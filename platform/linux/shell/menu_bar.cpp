// The application menu's widgets.
#include "platform/linux/shell/menu_bar.hpp"

#include <memory>

namespace corvanta::platform::linux_shell {

namespace {

using Activate = std::function<void(const std::string&, bool)>;

// One per menu item widget, owned by its signal connection and deleted with it.
struct ItemData {
    Activate activate;
    std::string id;
};

// Turns a key's name into a GDK key value, with 0 for a name it does not know. Named keys are
// looked up first, then F1 to F24, then single printable characters. "F5" gives GDK_KEY_F1 + 4,
// while a lone "F" is too short for that branch and becomes the letter f.
guint key_of(const std::string& key) {
    static const std::map<std::string, const char*> named{
        {"Up", "Up"},         {"Down", "Down"},       {"Left", "Left"},          {"Right", "Right"},
        {"Space", "space"},   {"Return", "Return"},   {"Tab", "Tab"},            {"Home", "Home"},
        {"End", "End"},       {"PageUp", "Page_Up"},  {"PageDown", "Page_Down"}, {"Insert", "Insert"},
        {"Delete", "Delete"}, {"Backspace", "BackSpace"}, {"Escape", "Escape"},
    };
    if (auto found = named.find(key); found != named.end())
        return gdk_keyval_from_name(found->second);
    if (key.size() >= 2 && key[0] == 'F' && key.find_first_not_of("0123456789", 1) == std::string::npos) {
        int number = std::stoi(key.substr(1));
        return number >= 1 && number <= 24 ? GDK_KEY_F1 + static_cast<guint>(number - 1) : 0;
    }
    // Only 0x21 to 0x7e pass, so a space must be written as "Space". Lowering makes "K" and "k"
    // the same key; Shift has to be named as a modifier.
    if (key.size() == 1 && key[0] > 0x20 && key[0] < 0x7f)
        return gdk_keyval_to_lower(gdk_unicode_to_keyval(static_cast<guint32>(key[0])));
    return 0;
}

}  // namespace

// Splits off the key after the last plus sign, then reads the modifiers before it from left to
// right. "Ctrl+Shift+K" becomes key "K" and rest "Ctrl+Shift". Modifier names are matched exactly,
// and an unknown one rejects the whole chord.
std::optional<GtkChord> gtk_chord_parse(const std::string& chord) {
    if (chord.empty())
        return std::nullopt;
    std::string key;
    std::string rest;
    if (chord == "+") {
        key = "+";
    } else if (chord.size() >= 2 && chord.substr(chord.size() - 2) == "++") {
        // The plus key is itself the separator: "Ctrl++" must give key "+" and rest "Ctrl", where
        // the general split would leave an empty key.
        key = "+";
        rest = chord.substr(0, chord.size() - 2);
    } else if (auto at = chord.rfind('+'); at == std::string::npos) {
        key = chord;
    } else {
        key = chord.substr(at + 1);
        rest = chord.substr(0, at);
    }
    GtkChord parsed;
    std::size_t start = 0;
    while (start < rest.size()) {
        std::size_t end = rest.find('+', start);
        std::string mod = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (mod == "Ctrl")
            parsed.mods = GdkModifierType(parsed.mods | GDK_CONTROL_MASK);
        else if (mod == "Alt")
            parsed.mods = GdkModifierType(parsed.mods | GDK_MOD1_MASK);
        else if (mod == "Shift")
            parsed.mods = GdkModifierType(parsed.mods | GDK_SHIFT_MASK);
        else if (mod == "Super")
            parsed.mods = GdkModifierType(parsed.mods | GDK_SUPER_MASK);
        else
            return std::nullopt;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    parsed.key = key_of(key);
    if (parsed.key == 0 || parsed.key == GDK_KEY_VoidSymbol)
        return std::nullopt;
    return parsed;
}

// On failure `items` is untouched. On success the bar comes back with GTK's floating reference,
// for the container it is put into to take over.
core::Result<GtkWidget*> menu_bar_build(const std::vector<MenuSubmenu>& submenus, Activate activate,
                                        std::multimap<std::string, GtkWidget*>& items) {
    // Parsed first, so a chord that cannot be read leaves no half-built bar behind.
    for (const auto& submenu : submenus) {
        for (const auto& item : submenu.items) {
            if (!item.accel.empty() && !gtk_chord_parse(item.accel))
                return core::fail("the shortcut " + item.accel + " of " + item.id + " cannot be read");
        }
    }
    GtkWidget* bar = gtk_menu_bar_new();
    for (const auto& submenu : submenus) {
        GtkWidget* top = gtk_menu_item_new_with_label(submenu.text.c_str());
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
        for (const auto& item : submenu.items) {
            GtkWidget* widget = nullptr;
            switch (item.kind) {
            case MenuItem::Kind::Separator:
                widget = gtk_separator_menu_item_new();
                break;
            case MenuItem::Kind::Check:
                widget = gtk_check_menu_item_new_with_label(item.text.c_str());
                // The mark is set before the handler is connected below, since changing it emits
                // "activate" and would report a choice nobody made.
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
                break;
            case MenuItem::Kind::Quit:
                widget = gtk_menu_item_new_with_mnemonic(item.text.empty() ? "_Quit" : item.text.c_str());
                break;
            case MenuItem::Kind::Item:
                widget = gtk_menu_item_new_with_label(item.text.c_str());
                break;
            }
            gtk_widget_set_sensitive(widget, item.enabled);
            // This only draws the shortcut beside the text; the key itself is bound elsewhere,
            // through an accelerator group. A separator has no label child, and an empty shortcut
            // parses to nothing, so both pass by.
            if (auto chord = gtk_chord_parse(item.accel)) {
                GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
                if (GTK_IS_ACCEL_LABEL(label))
                    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), chord->key, chord->mods);
            }
            if (item.kind != MenuItem::Kind::Separator) {
                g_signal_connect_data(
                    widget, "activate",
                    G_CALLBACK(+[](GtkMenuItem* source, gpointer data) {
                        auto* item = static_cast<ItemData*>(data);
                        bool checked = GTK_IS_CHECK_MENU_ITEM(source) &&
                                       gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(source));
                        item->activate(item->id, checked);
                    }),
                    new ItemData{activate, item.id},
                    [](gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }, GConnectFlags(0));
                // A multimap, so two items sharing an id are both kept and can both be changed
                // later.
                items.emplace(item.id, widget);
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    return bar;
}

}  // namespace corvanta::platform::linux_shell
