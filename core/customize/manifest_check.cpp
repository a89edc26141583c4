// Manifest checks in the order the user meets them; each stops at its first failure.
#include "core/customize/manifest_check.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "core/base/ascii.hpp"
#include "core/base/json_depth.hpp"
#include "core/base/json_number.hpp"
#include "core/base/utf8.hpp"
#include "core/customize/keymap.hpp"
#include "core/customize/values.hpp"
#include "core/settings/keymap.hpp"

namespace corvanta::core {

namespace {

using namespace std::string_view_literals;

// Reads a pack's customize.json and refuses it at the first problem with a sentence meant for the
// user. customize_manifest_parse is the way in: text checks and parsing come first, then the
// top-level names, the identity and apiVersion, then one check per section. Section checks take a
// pointer, where null or a JSON null means the section is left out, and answer with a message or
// nothing; the actions check instead returns the ids it accepted, which the keys check needs. The
// manifest is returned as written, with no defaults filled in.
constexpr std::array k_manifest_members{"id"sv,    "name"sv,     "version"sv, "description"sv, "author"sv, "apiVersion"sv,
                                        "theme"sv, "terminal"sv, "actions"sv, "keys"sv,        "layout"sv};
// The members that count as content. A new section has to be added here and to k_manifest_members,
// and needs its own check call in customize_manifest_parse, or it is refused as unknown or let
// through unchecked.
constexpr std::array k_sections{"theme"sv, "terminal"sv, "actions"sv, "keys"sv, "layout"sv};

// Three token tables decide which value check customize_theme_check applies; a token in none of
// them is refused.
constexpr std::array k_colour_tokens{"bg"sv,    "panel"sv,   "panel-2"sv, "border"sv,     "border-soft"sv,
                                     "text"sv,  "text-strong"sv, "muted"sv, "muted-2"sv, "accent"sv,
                                     "accent-dim"sv, "green"sv, "amber"sv, "red"sv,        "gold"sv};
constexpr std::array k_font_tokens{"ui"sv, "mono"sv};
constexpr std::array k_length_tokens{"radius"sv, "sidebar-width"sv};

constexpr std::array k_terminal_colours{
    "background"sv,    "foreground"sv,   "cursor"sv,        "cursorAccent"sv, "selectionBackground"sv,
    "black"sv,         "red"sv,          "green"sv,         "yellow"sv,       "blue"sv,
    "magenta"sv,       "cyan"sv,         "white"sv,         "brightBlack"sv,  "brightRed"sv,
    "brightGreen"sv,   "brightYellow"sv, "brightBlue"sv,    "brightMagenta"sv, "brightCyan"sv,
    "brightWhite"sv,   "scrollbarSliderBackground"sv, "scrollbarSliderHoverBackground"sv,
    "scrollbarSliderActiveBackground"sv};

constexpr std::array k_action_members{"id"sv, "label"sv, "command"sv, "where"sv, "project"sv, "icon"sv, "submit"sv};
constexpr std::array k_places{"sidebar"sv, "tile"sv, "palette"sv};
// Spelled out for messages only, so it has to change together with k_places.
constexpr std::string_view k_places_text = "sidebar, tile, palette";
constexpr std::array k_layout_members{"columns"sv, "tileHeight"sv, "panels"sv};
constexpr std::array k_panels{"topbar"sv, "sidebar"sv, "pluginBar"sv, "activityChip"sv};
constexpr std::size_t k_actions_limit = 32;

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Empty text passes, so both callers reject it beforehand. Colons are excluded, which keeps the
// "pack:action" form built in customize_compose unambiguous.
bool id_text(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || ascii_digit(c) || c == '-'; });
}

// Points into object rather than copying. A member holding JSON null gives a non-null pointer, so
// callers that treat null as absent test for it themselves.
const Json* member(const Json& object, std::string_view name) {
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// One null result covers both an absent value and one that is not a string; otherwise the pointer
// borrows the string held in the JSON.
const std::string* text_of(const Json* value) {
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

CheckMessage where_check(const std::string& id, const Json* where) {
    if (!where || !where->is_array())
        return fmt::format("action \"{}\" needs where: one or more of {}", id, k_places_text);
    if (where->empty())
        return fmt::format("action \"{}\" appears nowhere", id);
    // Views into the strings of where, which outlives them; with ["tile", "tile"] the second entry
    // is found here and refused.
    std::vector<std::string_view> seen;
    for (const auto& place : *where) {
        const std::string* name = text_of(&place);
        if (!name || !listed(k_places, *name))
            return fmt::format("action \"{}\": where must be one or more of {}", id, k_places_text);
        if (std::find(seen.begin(), seen.end(), *name) != seen.end())
            return fmt::format("action \"{}\" names \"{}\" twice", id, *name);
        seen.push_back(*name);
    }
    return std::nullopt;
}

CheckMessage action_check(const Json& action, const std::vector<std::string>& earlier) {
    if (!action.is_object())
        return "each action must be an object";
    // Unknown names are looked for before required ones, so a misspelt "lable" is reported as such
    // and not as a missing label.
    for (const auto& [name, value] : action.items())
        if (!listed(k_action_members, name))
            return fmt::format("unknown action key \"{}\"", name);
    const std::string* id = text_of(member(action, "id"));
    if (!id || id->empty() || !id_text(*id))
        return "each action needs an id of lowercase letters, digits and dashes";
    if (std::find(earlier.begin(), earlier.end(), *id) != earlier.end())
        return fmt::format("actions names \"{}\" twice", *id);
    for (std::string_view field : {"label"sv, "command"sv}) {
        const std::string* text = text_of(member(action, field));
        // Trimming serves the test only: a blank text is refused, but surrounding blanks in
        // accepted text stay in the manifest.
        if (!text || unicode_trim(*text).empty())
            return fmt::format("action \"{}\" needs a {}", *id, field);
    }
    // The pointer can be followed without a test because the loop above has returned unless
    // command is a string.
    if (member(action, "command")->get_ref<const std::string&>().find_first_of("\r\n") != std::string::npos)
        return fmt::format("action \"{}\" has a newline in its command \u2014 it is typed into a terminal, so a "
                           "line break would run it early",
                           *id);
    if (auto where = where_check(*id, member(action, "where")))
        return where;
    // JSON null counts as left out for project, icon and submit alike.
    if (const Json* project = member(action, "project"); project && !project->is_null() && !project->is_string())
        return fmt::format("action \"{}\": project must be the path of the project to run it in", *id);
    if (const Json* icon = member(action, "icon"); icon && !icon->is_null()) {
        const std::string* name = text_of(icon);
        // The emptiness test is needed because all_of is true for an empty name; "git-branch"
        // fails on its dash.
        if (!name || name->empty() || !std::all_of(name->begin(), name->end(), ascii_alnum))
            return fmt::format("action \"{}\": icon must be an icon name", *id);
    }
    if (const Json* submit = member(action, "submit"); submit && !submit->is_null() && !submit->is_boolean())
        return fmt::format("action \"{}\": submit must be true or false", *id);
    return std::nullopt;
}

// Gives nothing for an absent member as well as for a value json_int64 does not accept, so the
// caller rules out absence first.
std::optional<std::int64_t> layout_number(const Json& layout, std::string_view name) {
    const Json* value = member(layout, name);
    return value ? json_int64(*value) : std::nullopt;
}

// The parser's own sentence without its exception prefix ("[json.exception.parse_error.101] ").
std::string parser_description(const char* what) {
    std::string_view text = what;
    // Text without the bracketed prefix, or without its closing "] ", is passed on whole.
    if (text.starts_with('[')) {
        if (auto end = text.find("] "); end != std::string_view::npos)
            text.remove_prefix(end + 2);
    }
    return std::string(text);
}

Result<Json> json_read(std::string_view bytes) {
    constexpr std::string_view invalid = "customize.json is not valid JSON: ";
    // The reader would skip a byte-order mark, which the file may not carry.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return fail(std::string(invalid) + "a byte-order mark at line 1, column 1 where a value should start");
    // Deeper texts could not be copied or written out again without running out of stack.
    if (json_depth(bytes) > json_depth_limit)
        return fail(fmt::format("{}nested deeper than {} levels", invalid, json_depth_limit));
    try {
        return Json::parse(bytes);
    } catch (const Json::exception& error) {
        return fail(std::string(invalid) + parser_description(error.what()));
    }
}

}  // namespace

CheckMessage customize_theme_check(const Json* theme) {
    if (!theme || theme->is_null())
        return std::nullopt;
    if (!theme->is_object())
        return "theme must be an object";
    // Each token is matched by exact name first and its value judged second: "radius" goes to the
    // length check, whereas "Radius" is unknown.
    for (const auto& [token, value] : theme->items()) {
        const std::string* text = text_of(&value);
        if (listed(k_colour_tokens, token)) {
            if (!text || !customize_colour_check(*text))
                return fmt::format("theme.{} must be a colour like \"#4a9eff\" or \"rgba(74,158,255,0.28)\"", token);
        } else if (listed(k_font_tokens, token)) {
            if (!text || !customize_font_stack_check(*text))
                return fmt::format("theme.{} must be a font stack like \"Cascadia Code, monospace\"", token);
        } else if (listed(k_length_tokens, token)) {
            if (!text || !customize_length_check(*text))
                return fmt::format("theme.{} must be a length like \"8px\"", token);
        } else {
            return fmt::format("unknown theme token \"{}\"", token);
        }
    }
    return std::nullopt;
}

CheckMessage customize_terminal_check(const Json* terminal) {
    if (!terminal || terminal->is_null())
        return std::nullopt;
    if (!terminal->is_object())
        return "terminal must be an object";
    for (const auto& [name, value] : terminal->items()) {
        if (!listed(k_terminal_colours, name))
            return fmt::format("unknown terminal colour \"{}\"", name);
        const std::string* text = text_of(&value);
        if (!text || !customize_colour_check(*text))
            return fmt::format("terminal.{} must be a colour", name);
    }
    return std::nullopt;
}

// Returns the ids in file order. Without an actions section the list is empty, and any "action:"
// binding in keys then fails.
Result<std::vector<std::string>> customize_actions_check(const Json* actions) {
    std::vector<std::string> ids;
    if (!actions || actions->is_null())
        return ids;
    if (!actions->is_array())
        return fail("actions must be an array");
    // 32 actions pass and 33 fail, before any single action is looked at.
    if (actions->size() > k_actions_limit)
        return fail(fmt::format("actions may name at most {} of them", k_actions_limit));
    for (const auto& action : *actions) {
        if (auto message = action_check(action, ids))
            return fail(std::move(*message));
        // Added only after the check, otherwise the action would clash with its own id;
        // action_check has made sure that id is a string.
        ids.push_back(action["id"].get<std::string>());
    }
    return ids;
}

CheckMessage customize_keys_check(const Json* keys, const std::vector<std::string>& action_ids) {
    if (!keys || keys->is_null())
        return std::nullopt;
    if (!keys->is_object())
        return "keys must be an object of command to shortcut";
    std::map<std::string, std::string> chords;  // chord → the member that gave it first
    for (const auto& [name, value] : keys->items()) {
        std::string_view command = name;
        // Inside a manifest the short form is used: "action:deploy" must match the id "deploy",
        // and the pack's id is put in later by pack_layer.
        if (command.starts_with("action:")) {
            std::string_view action = command.substr(7);
            if (std::find(action_ids.begin(), action_ids.end(), action) == action_ids.end())
                return fmt::format("keys binds \"{}\", but this file has no action called \"{}\"", name, action);
        } else if (!keymap_command_known(command)) {
            return fmt::format("keys names \"{}\", which is not a command", name);
        }
        const std::string* written = text_of(&value);
        if (!written)
            return fmt::format("keys.{} must be a shortcut like \"Ctrl+Alt+T\"", name);
        // An empty shortcut clears the command's binding in keymap_build, so it takes no part in
        // the duplicate test and several commands may have one.
        if (written->empty())
            continue;
        auto chord = accelerator_normalise(*written);
        if (!chord)
            return fmt::format("keys.{}: \"{}\" is not a shortcut \u2014 it needs Ctrl, Alt or Super and one other key",
                               name, *written);
        // emplace leaves an existing entry alone and hands it back, so the message can name both
        // commands. Canonical chords are compared, so "alt+ctrl+t" clashes with "Ctrl+Alt+T";
        // clashes between packs are left to keymap_build.
        auto [earlier, fresh] = chords.emplace(*chord, name);
        if (!fresh)
            return fmt::format("keys gives {} to both \"{}\" and \"{}\"", *chord, earlier->second, name);
    }
    return std::nullopt;
}

CheckMessage customize_layout_check(const Json* layout) {
    if (!layout || layout->is_null())
        return std::nullopt;
    if (!layout->is_object())
        return "layout must be an object";
    for (const auto& [name, value] : layout->items())
        if (!listed(k_layout_members, name))
            return fmt::format("unknown layout key \"{}\"", name);
    // Both ends are inclusive: tileHeight 180 and 760 pass, 179 and 761 fail.
    struct Range {
        std::string_view name;
        std::int64_t low, high;
    };
    for (const Range range : {Range{"columns", 1, 4}, Range{"tileHeight", 180, 760}}) {
        const Json* value = member(*layout, range.name);
        // Skipping absent values here means that a missing number below can only be one of the
        // wrong kind.
        if (!value || value->is_null())
            continue;
        auto number = layout_number(*layout, range.name);
        if (!number || *number < range.low || *number > range.high)
            return fmt::format("layout.{} must be a number between {} and {}", range.name, range.low, range.high);
    }
    const Json* panels = member(*layout, "panels");
    if (!panels || panels->is_null())
        return std::nullopt;
    if (!panels->is_object())
        return "layout.panels must be an object";
    for (const auto& [name, value] : panels->items()) {
        if (!listed(k_panels, name))
            return fmt::format("unknown panel \"{}\"", name);
        // Panels may be left out one by one, but a listed one needs a real boolean; null is
        // refused here, unlike for the sections.
        if (!value.is_boolean())
            return fmt::format("layout.panels.{} must be true or false", name);
    }
    return std::nullopt;
}

Result<Json> customize_manifest_parse(std::string_view bytes, std::string_view folder) {
    // Comes first so that names and values quoted from the file in later messages are valid UTF-8.
    if (!utf8_valid(bytes))
        return fail("could not read customize.json: the file is not valid UTF-8");
    Json manifest = CORVANTA_TRY(json_read(bytes));
    if (!manifest.is_object())
        return fail("customize.json must be an object");
    for (const auto& [name, value] : manifest.items())
        if (!listed(k_manifest_members, name))
            return fail(fmt::format("unknown key \"{}\"", name));
    for (std::string_view required : {"id"sv, "name"sv, "version"sv}) {
        const std::string* text = text_of(member(manifest, required));
        if (!text || text->empty())
            return fail(fmt::format("\"{}\" is required", required));
    }
    const auto& id = manifest["id"].get_ref<const std::string&>();
    if (!id_text(id))
        return fail("id must be lowercase letters, digits and dashes");
    // An exact comparison: id "git-tools" in a folder "Git-Tools" is refused.
    if (id != folder)
        return fail(fmt::format("id \"{}\" does not match its folder \"{}\"", id, folder));
    const Json* api = member(manifest, "apiVersion");
    auto api_version = api ? json_int64(*api) : std::nullopt;
    if (!api_version)
        return fail("apiVersion must be 1 (missing)");
    if (*api_version != 1)
        return fail(fmt::format("apiVersion must be 1, got {}", *api_version));

    if (auto message = customize_theme_check(member(manifest, "theme")))
        return fail(std::move(*message));
    if (auto message = customize_terminal_check(member(manifest, "terminal")))
        return fail(std::move(*message));
    auto action_ids = CORVANTA_TRY(customize_actions_check(member(manifest, "actions")));
    if (auto message = customize_keys_check(member(manifest, "keys"), action_ids))
        return fail(std::move(*message));
    if (auto message = customize_layout_check(member(manifest, "layout")))
        return fail(std::move(*message));
    // Null sections passed the checks above as left out, so they do not count here; an empty
    // object such as "theme": {} does count.
    const bool carries = std::any_of(k_sections.begin(), k_sections.end(), [&](std::string_view section) {
        const Json* value = member(manifest, section);
        return value && !value->is_null();
    });
    if (!carries)
        return fail("a customization has to carry at least one of theme, terminal, actions, keys or layout");
    return manifest;
}

}  // namespace corvanta::core
