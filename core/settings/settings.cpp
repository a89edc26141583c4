// The settings record's fixed parts: the defaults table, its completion at load and the file text.
#include "core/settings/settings.hpp"

#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

Json quickopen_default() {
    return Json{{"hotkey", ""}, {"place", "stay"}, {"display", nullptr}, {"toggle", true}};
}

// Used both for a new record and as the base that settings_complete lays a stored window over.
Json window_default() { return Json{{"width", 1400}, {"height", 900}}; }

double number_or_zero(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_number() ? found->get<double>() : 0.0;
}

}  // namespace

// Built on the first call and kept for the whole run, so the reference stays valid. Names
// differing only in case are separate entries.
const std::vector<std::string>& default_project_roots() {
    static const std::vector<std::string> roots = {
        "Development/Github", "source/repos", "Documents/GitHub", "Projects", "projects", "Code",
        "code",               "dev",          "src",              "git",      "repos",
    };
    return roots;
}

// settings_complete copies any of these keys that a loaded record lacks, so a key added here also
// reaches existing files. Keys not listed, such as recents or workspaces, stay absent until
// something stores them, and their readers must allow for that.
Json settings_defaults(const std::string& default_root) {
    Json defaults = Json::object();
    defaults["root"] = default_root;
    defaults["shell"] = nullptr;
    defaults["pinned"] = Json::array();
    defaults["hidden"] = Json::array();
    defaults["openProjects"] = Json::array();
    defaults["collapsedGroups"] = Json::array();
    defaults["columns"] = 2;
    defaults["fontSize"] = 13;
    defaults["history"] = Json::array();
    defaults["startup"] = "";
    defaults["projectStartup"] = Json::object();
    defaults["startupRecent"] = Json::array();
    defaults["accounts"] = Json::array();
    defaults["accountDefault"] = Json::object();
    defaults["projectAccounts"] = Json::object();
    defaults["showHidden"] = false;
    defaults["bellNotify"] = true;
    defaults["seenNotes"] = "";
    defaults["planMode"] = "fired";
    defaults["rojoChord"] = "Ctrl+Alt+Shift+R";
    defaults["plugins"] = Json::object();
    defaults["worktreeRoot"] = "";
    defaults["searchEngine"] = "duckduckgo";
    defaults["quickOpen"] = quickopen_default();
    defaults["window"] = window_default();
    defaults["zoom"] = 1.0;
    // Has no effect on main_opacity_level while opacityFaded is false; it is the level that
    // applies once the flag is set.
    defaults["opacity"] = 0.75;
    defaults["opacityFaded"] = false;
    defaults["opacityHotkey"] = "";
    return defaults;
}

std::optional<Json> settings_parse(std::string_view text) {
    // No exceptions: a failed parse gives a discarded value. The parser itself refuses trailing
    // text and ill-formed UTF-8.
    Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    // Valid JSON of another kind, such as [1], is refused like a failed parse.
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

Json settings_complete(Json loaded, const std::string& default_root) {
    if (!loaded.is_object())
        loaded = Json::object();
    const Json defaults = settings_defaults(default_root);
    for (const auto& [key, value] : defaults.items()) {
        // Only absence is repaired: a key that is present with null or a wrong type stays as
        // stored. Just window and quickOpen get a closer look below.
        if (!loaded.contains(key))
            loaded[key] = value;
    }

    // Stored members are laid over the defaults, so {"width": 1000} becomes width 1000 and height
    // 900. Unknown names are kept and values are not checked. The merge goes into a separate
    // object because `stored` refers into `loaded`.
    Json window = window_default();
    if (const Json& stored = loaded["window"]; stored.is_object()) {
        for (const auto& [key, value] : stored.items())
            window[key] = value;
    }
    loaded["window"] = std::move(window);

    // The reader returns a new object, so the member can be both source and target. Unlike window,
    // it loses names the reader does not know.
    loaded["quickOpen"] = quickopen_settings_read(&loaded["quickOpen"]);
    return loaded;
}

// Indented by two spaces, with non-ASCII letters written as themselves instead of as escapes.
std::string settings_file_text(const Json& settings) {
    // Strings that are not UTF-8 (a Linux path can be anything) are written with U+FFFD rather than
    // failing the whole save.
    return settings.dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

// Each member is judged by itself, so one odd value falls back to its default without costing the
// others. The result has the same four members as quickopen_default.
Json quickopen_settings_read(const Json* value) {
    if (value == nullptr || !value->is_object())
        return quickopen_default();
    const Json& stored = *value;
    Json result = Json::object();

    const auto hotkey = stored.find("hotkey");
    // Trimmed, so a hotkey of white space alone becomes empty, the same as none.
    result["hotkey"] = hotkey != stored.end() && hotkey->is_string()
                           ? std::string(unicode_trim(hotkey->get_ref<const std::string&>()))
                           : std::string();

    std::string place = "stay";
    if (const auto found = stored.find("place"); found != stored.end() && found->is_string()) {
        const auto& text = found->get_ref<const std::string&>();
        // The match is exact: "Cursor" or any other text leaves "stay".
        if (text == "cursor" || text == "display")
            place = text;
    }
    result["place"] = place;

    if (const auto display = stored.find("display");
        display != stored.end() && display->is_object()) {
        const auto id = display->find("id");
        // The id is passed on whatever its type, and null when missing, while x and y are forced
        // to numbers. display_pos_parse reads a null id as 0.
        result["display"] = Json{{"id", id != display->end() ? *id : Json(nullptr)},
                                 {"x", number_or_zero(*display, "x")},
                                 {"y", number_or_zero(*display, "y")}};
    } else {
        result["display"] = nullptr;
    }

    const auto toggle = stored.find("toggle");
    // Only a stored false switches it off; a missing member, null, 0 or the text "false" all read
    // as true, the default.
    result["toggle"] = !(toggle != stored.end() && toggle->is_boolean() && !toggle->get<bool>());
    return result;
}

// The default stands in only for a root that is missing or not text; a stored empty text is
// returned as it is.
std::string settings_root_of(const Json& settings, const std::string& default_root) {
    if (settings.is_object()) {
        if (const auto root = settings.find("root"); root != settings.end() && root->is_string())
            return root->get<std::string>();
    }
    return default_root;
}

}  // namespace corvanta::core
