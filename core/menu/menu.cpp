// The application menu's items, texts and shortcuts.
#include "core/menu/menu.hpp"

#include "core/settings/keymap.hpp"

namespace corvanta::core {

namespace {

// An absent member and one that is not a string both read as empty text. `status` has to be an
// object; menu_update_label checks that first.
std::string member_text(const Json& status, const char* key) {
    const auto found = status.find(key);
    return found != status.end() && found->is_string() ? found->get<std::string>() : std::string();
}

MenuEntry item(std::string id, std::string text, std::string accel = {}) {
    MenuEntry entry;
    entry.id = std::move(id);
    entry.text = std::move(text);
    // This has to come before `accel` is moved into the entry, or the lookup would read a
    // moved-from string.
    entry.accel_to_page = !accel.empty() && menu_accel_is_page_key(accel);
    entry.accel = std::move(accel);
    return entry;
}

MenuEntry check(std::string id, std::string text, bool checked) {
    MenuEntry entry = item(std::move(id), std::move(text));
    entry.kind = MenuEntry::Kind::Check;
    entry.checked = checked;
    return entry;
}

MenuEntry separator() {
    MenuEntry entry;
    entry.kind = MenuEntry::Kind::Separator;
    return entry;
}

}  // namespace

// Maps an update status to the item's text and whether it is enabled. A status that is not an
// object, has no string state or names an unlisted state gets the plain enabled check item.
// Checking, downloading and disabled turn the item off, while an error leaves it on for another
// try.
UpdateLabel menu_update_label(const Json& status) {
    if (!status.is_object())
        return {"Check for updates…", true};
    std::string state = "idle";
    if (const auto found = status.find("state"); found != status.end() && found->is_string())
        state = found->get<std::string>();
    const std::string version = member_text(status, "version");
    if (state == "checking")
        return {"Checking for updates…", false};
    if (state == "downloading")
        return {version.empty() ? "Downloading update…" : "Downloading v" + version + "…", false};
    if (state == "ready")
        return {"Restart to install v" + version + "…", true};
    if (state == "error")
        return {"Update check failed — try again", true};
    if (state == "disabled") {
        std::string message = member_text(status, "message");
        if (message.empty())
            message = "Updates are unavailable";
        // Closing dots are dropped one at a time, so "No updates here." shows as "No updates
        // here".
        while (!message.empty() && message.back() == '.')
            message.pop_back();
        return {message, false};
    }
    return {"Check for updates…", true};
}

std::string menu_signature(const UpdateLabel& label) {
    std::string signature = label.text;
    // Appended as a char, this adds one NUL byte; the literal "\0" would be read as an empty C
    // string and add nothing.
    signature += '\0';
    signature += label.enabled ? "true" : "false";
    return signature;
}

std::vector<Submenu> menu_model(const UpdateLabel& update, bool plugin_bar_shown, bool activity_chip_shown) {
    MenuEntry update_item = item("update", update.text);
    // `item` leaves `enabled` true, so the label's own flag is set here, before the entry is
    // copied into the model.
    update_item.enabled = update.enabled;
    MenuEntry quit;
    quit.kind = MenuEntry::Kind::Quit;
    quit.id = "quit";
    return {
        {"Corvanta",
         {item("settings", "Settings…", "Ctrl+,"), update_item, separator(), item("support", "Report a problem…"),
          separator(), item("reload", "Reload", "F5"), item("devtools", "Toggle developer tools", "F12"), separator(),
          quit}},
        {"Edit", {item("copy", "Copy"), item("paste", "Paste")}},
        {"View",
         {check("plugin-bar", "Plugins bar", plugin_bar_shown),
          check("activity-chip", "Activity chip", activity_chip_shown), separator(),
          item("zoom-reset", "Actual size", "Ctrl+0"), item("zoom-in", "Zoom in", "Ctrl++"),
          item("zoom-out", "Zoom out", "Ctrl+-"), separator(), item("fullscreen", "Toggle full screen", "F11")}},
    };
}

// Chords match by exact text, so a shortcut in menu_model has to be spelt as the keymap spells it
// to be left to the page.
bool menu_accel_is_page_key(const std::string& chord) {
    for (const auto& command : keymap_commands()) {
        if (!command.default_chord.empty() && command.default_chord == chord)
            return true;
    }
    return false;
}

}  // namespace corvanta::core
