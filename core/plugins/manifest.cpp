// The manifest rules in the order a plugin author meets them; the first failure is the one message.
#include "core/plugins/manifest.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/ascii.hpp"
#include "core/base/json_depth.hpp"
#include "core/base/json_number.hpp"
#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

using namespace std::string_view_literals;

// Being listed here only gets a key past the unknown-key check. A rule about its value needs a
// step of its own in manifest_validate.
constexpr std::array k_manifest_keys{
    "id"sv,    "name"sv,  "version"sv,  "main"sv,           "apiVersion"sv, "description"sv, "author"sv,   "slot"sv,
    "tiles"sv, "order"sv, "category"sv, "defaultEnabled"sv, "limits"sv,     "permissions"sv, "settings"sv, "mcp"sv};
constexpr std::array k_slots{"topbar"sv, "sidebar.foot"sv};
constexpr std::array k_tile_keys{"id"sv, "title"sv, "icon"sv};
constexpr std::size_t k_tiles_limit = 4;
// Each of these belongs to one kind of check: the flags and the host lists below, or the separate
// steps for hotkeys and oauth. A new permission has to join one of them as well, or its value goes
// unchecked.
constexpr std::array k_permission_keys{"net"sv,    "open"sv,   "oauth"sv,   "media"sv,   "assets"sv,       "browse"sv,
                                       "claude"sv, "secrets"sv, "storage"sv, "hotkeys"sv, "notifications"sv};
// A permission in this list is a plain boolean, so permissions_check needs no code of its own for
// it.
constexpr std::array k_permission_flags{"secrets"sv, "storage"sv, "notifications"sv, "media"sv, "assets"sv, "claude"sv};
// Each of these holds an array of bare hostnames and goes through hosts_check.
constexpr std::array k_permission_hosts{"net"sv, "open"sv, "browse"sv};
constexpr std::size_t k_hotkeys_limit = 8;
constexpr std::array k_oauth_keys{"pkce"sv, "tokenUrl"sv, "authorizeUrl"sv, "redirectPort"sv};
constexpr std::array k_setting_keys{"key"sv,   "min"sv,     "max"sv,     "type"sv,     "help"sv,
                                    "label"sv, "default"sv, "options"sv, "required"sv, "placeholder"sv};
constexpr std::array k_setting_types{"string"sv, "password"sv, "boolean"sv, "number"sv, "select"sv};
constexpr std::array k_tool_keys{"name"sv, "description"sv, "inputSchema"sv};
constexpr std::size_t k_tools_limit = 12;
// The system's own agent tools carry it, so a plugin's tool could pass for one of them.
constexpr std::string_view k_own_tool_prefix = "corvanta_";
constexpr std::string_view k_json_invalid = "plugin.json is not valid JSON: ";

// The match is exact and case-sensitive, so "Topbar" is not "topbar".
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Used for messages, so the text an author reads follows the table: k_slots gives "topbar,
// sidebar.foot".
template <std::size_t N>
std::string names_joined(const std::array<std::string_view, N>& names) {
    std::string joined;
    for (std::string_view name : names)
        joined.append(joined.empty() ? "" : ", ").append(name);
    return joined;
}

// The pointer leads into the object and lasts only while that object lives unchanged. A null value
// is still found here, unlike in given, so required members that go through this one fail on their
// type.
const Json* member(const Json& object, std::string_view name) {
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// Null counts as absent for every optional member.
const Json* given(const Json& object, std::string_view name) {
    const Json* value = member(object, name);
    return value && !value->is_null() ? value : nullptr;
}

// Takes a null pointer too, so it can wrap member directly: a missing member and one of another
// type both come back as null.
const std::string* text_of(const Json* value) {
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// The form for required texts, where "" is as bad as a missing member. Blanks are not trimmed, so
// " " counts as filled.
const std::string* filled_text(const Json* value) {
    const std::string* text = text_of(value);
    return text && !text->empty() ? text : nullptr;
}

// Lower-case ASCII letters, digits and the one separator; any other byte, a non-ASCII character's
// included, is outside.
bool name_text(std::string_view text, char separator) {
    // An empty text passes, because all_of holds for an empty range. Callers therefore establish
    // that the text is filled before they ask.
    return std::all_of(text.begin(), text.end(),
                       [separator](char c) { return (c >= 'a' && c <= 'z') || ascii_digit(c) || c == separator; });
}

// Expects an object, which callers check first. The key is returned as a copy, so the message
// built from it does not depend on the loop's iterator.
template <std::size_t N>
std::optional<std::string> first_unknown_key(const Json& object, const std::array<std::string_view, N>& known) {
    for (const auto& [key, value] : object.items())
        if (!listed(known, key))
            return key;
    return std::nullopt;
}

// Records the name on its first appearance and says true on a repeat. The views point into the
// manifest's own strings, so the list must not outlive the manifest. The search is linear, which
// suits the short lists kept here.
bool seen_before(std::vector<std::string_view>& seen, std::string_view name) {
    if (std::find(seen.begin(), seen.end(), name) != seen.end())
        return true;
    seen.push_back(name);
    return false;
}

// A single value and an array are brought to one list of pointers, so both go through the same
// loop. "topbar" and ["topbar"] are equally good, while ["topbar", "topbar"] is refused as a
// repeat.
Result<void> slot_check(const Json* slot) {
    std::vector<const Json*> names;
    if (slot && slot->is_array()) {
        for (const Json& name : *slot)
            names.push_back(&name);
    } else {
        // An absent slot comes in as a null pointer and is pushed too. text_of then gives nothing
        // for it and the loop refuses it, which is what makes slot a required key.
        names.push_back(slot);
    }
    const std::string invalid = fmt::format("slot must be one of {}", names_joined(k_slots));
    // An empty array would skip the loop and pass, so it is refused here.
    if (names.empty())
        return fail(invalid);
    std::vector<std::string_view> seen;
    for (const Json* name : names) {
        const std::string* text = text_of(name);
        if (!text || !listed(k_slots, *text))
            return fail(invalid);
        if (seen_before(seen, *text))
            return fail(fmt::format("slot names \"{}\" twice", *text));
    }
    return {};
}

// The id is checked before the title and icon because their messages quote it. An empty array
// passes and simply offers no tiles.
Result<void> tiles_check(const Json& tiles) {
    if (!tiles.is_array())
        return fail("tiles must be an array");
    // The limit is inclusive: four tiles pass and a fifth is refused.
    if (tiles.size() > k_tiles_limit)
        return fail(fmt::format("a plugin may offer at most {} tiles", k_tiles_limit));
    std::vector<std::string_view> seen;
    for (const Json& tile : tiles) {
        if (!tile.is_object())
            return fail("each tile must be an object");
        if (auto key = first_unknown_key(tile, k_tile_keys))
            return fail(fmt::format("unknown tile key \"{}\"", *key));
        const std::string* id = filled_text(member(tile, "id"));
        if (!id)
            return fail("each tile needs an id");
        if (!name_text(*id, '-'))
            return fail(fmt::format("tile \"{}\" must be lowercase letters, digits and dashes", *id));
        if (seen_before(seen, *id))
            return fail(fmt::format("tiles name \"{}\" twice", *id));
        // The title must be filled text, while the icon may be missing or null and has only its
        // type checked.
        if (!filled_text(member(tile, "title")))
            return fail(fmt::format("tile \"{}\" needs a title", *id));
        if (const Json* icon = given(tile, "icon"); icon && !icon->is_string())
            return fail(fmt::format("tile \"{}\" icon must be a string", *id));
    }
    return {};
}

// An empty list passes and names no host. The key is handed in only so that one function can word
// the messages for net, open and browse.
Result<void> hosts_check(std::string_view key, const Json& hosts) {
    if (!hosts.is_array())
        return fail(fmt::format("permissions.{} must be an array of hostnames", key));
    for (const Json& entry : hosts) {
        const std::string* host = filled_text(&entry);
        if (!host)
            return fail(fmt::format("permissions.{} entries must be hostnames", key));
        if (host->find_first_of("*:/?") != std::string::npos)
            return fail(fmt::format("permissions.{} entry \"{}\" must be a bare hostname", key, *host));
    }
    return {};
}

// Only the shape of the list is checked here, not whether a text is an accelerator the system can
// register.
Result<void> hotkeys_check(const Json& hotkeys) {
    if (!hotkeys.is_array())
        return fail("permissions.hotkeys must be an array of accelerators");
    if (hotkeys.size() > k_hotkeys_limit)
        return fail(fmt::format("permissions.hotkeys may name at most {} shortcuts", k_hotkeys_limit));
    std::vector<std::string_view> seen;
    for (const Json& entry : hotkeys) {
        const std::string* accelerator = text_of(&entry);
        // The trimmed text serves only to refuse blank entries. The duplicate check below compares
        // the text as written, spaces included.
        if (!accelerator || unicode_trim(*accelerator).empty())
            return fail("permissions.hotkeys entries must be accelerators like \"CommandOrControl+Alt+Right\"");
        if (seen_before(seen, *accelerator))
            return fail(fmt::format("permissions.hotkeys names \"{}\" twice", *accelerator));
    }
    return {};
}

// Once oauth is given, both URLs and the port are required. Null does not count as absent for
// them, because they are looked up with member.
Result<void> oauth_check(const Json& oauth) {
    if (!oauth.is_object())
        return fail("permissions.oauth must be an object");
    if (auto key = first_unknown_key(oauth, k_oauth_keys))
        return fail(fmt::format("unknown permissions.oauth key \"{}\"", *key));
    for (std::string_view key : {"authorizeUrl"sv, "tokenUrl"sv}) {
        const std::string* url = text_of(member(oauth, key));
        if (!url)
            return fail(fmt::format("permissions.oauth.{} must be a URL", key));
        // Despite the wording of the message, url_https_check also accepts plain http to a
        // loopback host.
        if (!url_https_check(*url))
            return fail(fmt::format("permissions.oauth.{} must be https", key));
    }
    const Json* port = member(oauth, "redirectPort");
    // A missing port and one that json_int64 gives no integer for end in the same refusal as one
    // out of range. The bounds are inclusive: 1024 and 65535 pass, 1023 and 65536 do not.
    const auto number = port ? json_int64(*port) : std::nullopt;
    if (!number || *number < 1024 || *number > 65535)
        return fail("permissions.oauth.redirectPort must be a port number between 1024 and 65535");
    return {};
}

// Unknown names are refused before any value is looked at, so a misspelt permission is reported
// instead of being silently left out. After that each group goes through its own check, and a null
// value counts as not asked for.
Result<void> permissions_check(const Json& permissions) {
    if (!permissions.is_object())
        return fail("permissions must be an object");
    if (auto key = first_unknown_key(permissions, k_permission_keys))
        return fail(fmt::format("unknown permission \"{}\"", *key));
    // An explicit false passes as well as true. Texts such as "true" and numbers such as 1 are
    // refused.
    for (std::string_view key : k_permission_flags)
        if (const Json* flag = given(permissions, key); flag && !flag->is_boolean())
            return fail(fmt::format("permissions.{} must be true or false", key));
    for (std::string_view key : k_permission_hosts)
        if (const Json* hosts = given(permissions, key))
            if (auto checked = hosts_check(key, *hosts); !checked)
                return checked;
    if (const Json* hotkeys = given(permissions, "hotkeys"))
        if (auto checked = hotkeys_check(*hotkeys); !checked)
            return checked;
    if (const Json* oauth = given(permissions, "oauth"))
        if (auto checked = oauth_check(*oauth); !checked)
            return checked;
    return {};
}

// Setting keys carry no character rule, only that they are filled and unique. There is no upper
// limit on their number either.
Result<void> settings_check(const Json& settings) {
    if (!settings.is_array())
        return fail("settings must be an array");
    std::vector<std::string_view> seen;
    for (const Json& setting : settings) {
        if (!setting.is_object())
            return fail("each setting must be an object");
        if (auto key = first_unknown_key(setting, k_setting_keys))
            return fail(fmt::format("unknown setting key \"{}\"", *key));
        const std::string* key = filled_text(member(setting, "key"));
        if (!key)
            return fail("each setting needs a key");
        if (seen_before(seen, *key))
            return fail(fmt::format("settings names \"{}\" twice", *key));
        // A type that is not text leaves the setting a plain text field.
        const std::string* type = text_of(member(setting, "type"));
        if (type && !listed(k_setting_types, *type))
            return fail(fmt::format("setting \"{}\" has type \"{}\", which must be one of {}", *key, *type,
                                    names_joined(k_setting_types)));
        // A select can only offer what options lists, so a missing, mistyped or empty list is
        // refused. The entries themselves are not checked here.
        if (type && *type == "select") {
            const Json* options = member(setting, "options");
            if (!options || !options->is_array() || options->empty())
                return fail(fmt::format("setting \"{}\" is a select and needs options", *key));
        }
    }
    return {};
}

// Names are checked for form first, then for the reserved prefix, then for repeats, so the author
// gets the most basic complaint first.
Result<void> tools_check(const Json& tools) {
    if (!tools.is_array())
        return fail("mcp.tools must be an array");
    if (tools.size() > k_tools_limit)
        return fail(fmt::format("mcp.tools may publish at most {} tools", k_tools_limit));
    std::vector<std::string_view> seen;
    for (const Json& tool : tools) {
        if (!tool.is_object())
            return fail("each tool must be an object");
        if (auto key = first_unknown_key(tool, k_tool_keys))
            return fail(fmt::format("unknown tool key \"{}\"", *key));
        const std::string* name = filled_text(member(tool, "name"));
        if (!name)
            return fail("each tool needs a name");
        // Tool names use underscores where ids use dashes. manifest_tools turns the id's dashes
        // into underscores, so the joined name holds a single kind of separator.
        if (!name_text(*name, '_'))
            return fail(fmt::format("tool \"{}\" must be lowercase letters, digits and underscores", *name));
        if (name->starts_with(k_own_tool_prefix))
            return fail(fmt::format("tool \"{}\" may not start with \"{}\" — that prefix is Corvanta's own", *name,
                                    k_own_tool_prefix));
        if (seen_before(seen, *name))
            return fail(fmt::format("mcp.tools names \"{}\" twice", *name));
        // Unlike a tile's icon, the description may not be left out, empty or null. The input
        // schema may, and manifest_tools supplies one when the member is missing.
        if (!filled_text(member(tool, "description")))
            return fail(fmt::format("tool \"{}\" needs a description", *name));
        if (const Json* schema = given(tool, "inputSchema"); schema && !schema->is_object())
            return fail(fmt::format("tool \"{}\" has an inputSchema that is not an object", *name));
    }
    return {};
}

// An mcp object without tools, or with null there, passes and publishes nothing.
Result<void> mcp_check(const Json& mcp) {
    if (!mcp.is_object())
        return fail("mcp must be an object");
    if (auto key = first_unknown_key(mcp, std::array{"tools"sv}))
        return fail(fmt::format("unknown mcp key \"{}\"", *key));
    if (const Json* tools = given(mcp, "tools"))
        if (auto checked = tools_check(*tools); !checked)
            return checked;
    return {};
}

// The parser's own sentence without its exception prefix ("[json.exception.parse_error.101] ").
std::string parser_description(std::string_view text) {
    if (text.starts_with('[')) {
        if (auto end = text.find("] "); end != std::string_view::npos)
            text.remove_prefix(end + 2);
    }
    return std::string(text);
}

// Both checks on the raw bytes come before the parser, and every failure starts with
// k_json_invalid, so an author sees one kind of sentence whichever step refused the file.
Result<Json> json_read(std::string_view bytes) {
    // The reader would skip a byte-order mark, which the file may not carry.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return fail(std::string(k_json_invalid) + "a byte-order mark at line 1, column 1 where a value should start");
    // Deeper texts could not be copied or written out again without running out of stack.
    if (json_depth(bytes) > json_depth_limit)
        return fail(fmt::format("{}nested deeper than {} levels", k_json_invalid, json_depth_limit));
    // The parser reports bad input by throwing. The exception is turned into a failure here, so
    // callers have only the Result to look at.
    try {
        return Json::parse(bytes);
    } catch (const Json::exception& error) {
        return fail(std::string(k_json_invalid) + parser_description(error.what()));
    }
}

// The text after "http://" up to the path, without user information and port.
std::string_view loopback_host(std::string_view rest) {
    // The path goes first, so that an "@" inside it is not taken for user information:
    // "example.com/@localhost" must give "example.com", not "localhost".
    std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = host.rfind('@'); at != std::string_view::npos)
        host.remove_prefix(at + 1);
    // An IPv6 address has colons of its own, so it is cut after the bracket: "[::1]:9000" gives
    // "[::1]", where a cut at the first colon would leave "[". Without a closing bracket the text
    // stays whole and matches none of the loopback names.
    if (host.starts_with('[')) {
        if (auto close = host.find(']'); close != std::string_view::npos)
            host = host.substr(0, close + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    return host;
}

}  // namespace

bool category_known(std::string_view name) { return listed(CATEGORIES, name); }

bool url_https_check(std::string_view url) {
    constexpr std::string_view secure = "https://";
    constexpr std::string_view plain = "http://";
    if (url.starts_with(secure))
        return url.size() > secure.size();
    if (!url.starts_with(plain))
        return false;
    const std::string_view host = loopback_host(url.substr(plain.size()));
    return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

// Returns at the first broken rule, so the order of the steps decides which message is seen. Later
// steps also lean on earlier ones: members are looked up only once the manifest is known to be an
// object. Without a folder the id is not compared with anything.
Result<void> manifest_validate(const Json& manifest, std::optional<std::string_view> folder) {
    if (!manifest.is_object())
        return fail("plugin.json must be an object");
    if (auto key = first_unknown_key(manifest, k_manifest_keys))
        return fail(fmt::format("unknown key \"{}\"", *key));
    // These four must be filled texts. The loop has to stay ahead of the lines below, which
    // dereference the id and main without testing them again.
    for (std::string_view required : {"id"sv, "name"sv, "version"sv, "main"sv})
        if (!filled_text(member(manifest, required)))
            return fail(fmt::format("\"{}\" is required", required));

    const std::string& id = *text_of(member(manifest, "id"));
    if (!name_text(id, '-'))
        return fail("id must be lowercase letters, digits and dashes");
    if (folder && id != *folder)
        return fail(fmt::format("id \"{}\" does not match its folder \"{}\"", id, *folder));

    const std::string& main = *text_of(member(manifest, "main"));
    // "C:plugin.lua" has no slash, yet on Windows it names a file relative to drive C. The size
    // test keeps main[1] within the text.
    const bool drive = main.size() >= 2 && ascii_letter(main[0]) && main[1] == ':';
    // plugin_load_plan joins this name to the plugin's folder, and joining a rooted path would
    // drop the folder altogether. Any ".." is refused wherever it stands, so "a..lua" fails too.
    if (main.find("..") != std::string::npos || main.find_first_of("/\\") != std::string::npos || drive)
        return fail("main must be a plain filename inside the plugin folder");

    const Json* api = member(manifest, "apiVersion");
    const auto api_version = api ? json_int64(*api) : std::nullopt;
    // A value for which json_int64 gives no integer ends here as well, with the same text as a
    // missing one. An integer other than 1 gets the next message, which quotes it.
    if (!api_version)
        return fail("apiVersion must be 1 (missing)");
    if (*api_version != 1)
        return fail(fmt::format("apiVersion must be 1, got {}", *api_version));

    // The result of given is passed on even when it is null, unlike for the optional members
    // below, because slot_check is what refuses a missing slot.
    if (auto checked = slot_check(given(manifest, "slot")); !checked)
        return checked;
    if (const Json* tiles = given(manifest, "tiles"))
        if (auto checked = tiles_check(*tiles); !checked)
            return checked;
    // Integers and fractions both pass, negative ones too.
    if (const Json* order = given(manifest, "order"); order && !order->is_number())
        return fail("order must be a number");
    if (const Json* category = given(manifest, "category")) {
        const std::string* name = text_of(category);
        if (!name || !category_known(*name))
            return fail(fmt::format("category must be one of {}", names_joined(CATEGORIES)));
    }
    if (const Json* enabled = given(manifest, "defaultEnabled"); enabled && !enabled->is_boolean())
        return fail("defaultEnabled must be true or false");
    if (const Json* permissions = given(manifest, "permissions"))
        if (auto checked = permissions_check(*permissions); !checked)
            return checked;
    if (const Json* settings = given(manifest, "settings"))
        if (auto checked = settings_check(*settings); !checked)
            return checked;
    if (const Json* mcp = given(manifest, "mcp"))
        if (auto checked = mcp_check(*mcp); !checked)
            return checked;
    // Reaching this point means that every key is known and every rule above held. The manifest
    // itself is left unchanged, with no defaults filled in.
    return {};
}

// The steps run from bytes to meaning: valid UTF-8, then valid JSON, then the manifest rules. Each
// relies on the one before, and only a manifest that passes all three is returned.
Result<PluginManifest> plugin_manifest_parse(std::string_view bytes, std::optional<std::string_view> expected_id) {
    if (!utf8_valid(bytes))
        return fail("could not read plugin.json: the file is not valid UTF-8");
    Json manifest = CORVANTA_TRY(json_read(bytes));
    std::string id;
    // With an expected id the manifest must carry exactly that one. Without it the manifest's own
    // id is used, so the folder comparison in manifest_validate compares the id with itself and
    // holds.
    if (expected_id)
        id = *expected_id;
    else if (manifest.is_object())
        if (const std::string* own = text_of(member(manifest, "id")))
            id = *own;
    // An id left empty here does no harm to the message: a manifest that is no object, or has no
    // text id, is refused before the folder comparison is reached.
    if (auto checked = manifest_validate(manifest, std::string_view(id)); !checked)
        return fail(checked.error());
    // The parsed document is returned as it is, so members given as null are still there for later
    // readers to handle.
    return manifest;
}

// Title and icon are Json values rather than texts, so a tile without an icon goes out with null
// under that key and the key is still present.
Json plugin_tile_json(const PluginTileRecord& record) {
    Json json = Json::object();
    json["pluginId"] = record.plugin_id;
    json["tile"] = record.tile;
    json["title"] = record.title;
    json["icon"] = record.icon;
    return json;
}

// Reads leniently where tiles_check refuses: a manifest of the wrong shape gives an empty list,
// and a tile that is no object or has no text id is skipped. The others keep their order, and the
// records are copies that do not depend on the manifest afterwards.
std::vector<PluginTileRecord> manifest_tiles(const Json& manifest) {
    std::vector<PluginTileRecord> records;
    if (!manifest.is_object())
        return records;
    const std::string* plugin_id = text_of(member(manifest, "id"));
    const Json* tiles = member(manifest, "tiles");
    if (!plugin_id || !tiles || !tiles->is_array())
        return records;
    for (const Json& tile : *tiles) {
        if (!tile.is_object())
            continue;
        const std::string* id = text_of(member(tile, "id"));
        if (!id)
            continue;
        const Json* title = member(tile, "title");
        const Json* icon = member(tile, "icon");
        records.push_back({*plugin_id, *id, title ? *title : Json(nullptr), icon ? *icon : Json(nullptr)});
    }
    return records;
}

// "name" is the joined name that manifest_tools makes and "tool" is the one the manifest gives, so
// a reader of this object can get from one to the other without taking the name apart.
Json plugin_tool_json(const PluginToolRecord& record) {
    Json json = Json::object();
    json["name"] = record.name;
    json["tool"] = record.tool;
    json["pluginId"] = record.plugin_id;
    json["description"] = record.description;
    json["inputSchema"] = record.input_schema;
    return json;
}

// Skips what does not fit, as manifest_tiles does, so it can be called on a manifest that has not
// been validated. A missing or mistyped mcp or tools gives an empty list.
std::vector<PluginToolRecord> manifest_tools(const Json& manifest) {
    std::vector<PluginToolRecord> records;
    if (!manifest.is_object())
        return records;
    const std::string* plugin_id = text_of(member(manifest, "id"));
    const Json* mcp = member(manifest, "mcp");
    if (!plugin_id || !mcp || !mcp->is_object())
        return records;
    const Json* tools = member(*mcp, "tools");
    if (!tools || !tools->is_array())
        return records;
    // The id goes in front of each tool name, with its dashes replaced: the plugin "my-clock" with
    // the tool "get_time" gives "my_clock_get_time". The record also keeps the id with its dashes,
    // since the replacement cannot be undone from the name.
    std::string prefix = *plugin_id;
    std::replace(prefix.begin(), prefix.end(), '-', '_');
    for (const Json& tool : *tools) {
        if (!tool.is_object())
            continue;
        const std::string* name = text_of(member(tool, "name"));
        if (!name)
            continue;
        const Json* description = member(tool, "description");
        const Json* schema = member(tool, "inputSchema");
        // A tool without an inputSchema gets {"type": "object"}, which accepts an object with any
        // members, while a missing description stays null.
        records.push_back({prefix + "_" + *name, *name, *plugin_id, description ? *description : Json(nullptr),
                           schema ? *schema : Json{{"type", "object"}}});
    }
    return records;
}

}  // namespace corvanta::core
