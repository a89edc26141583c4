// Plugin manifests: every refusal and the rule order behind it, the https rule, and the tile and
// tool records an accepted manifest gives.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/plugins/manifest.hpp"

using namespace corvanta;
using core::Json;

namespace {
namespace manifest_test {

// Checks what makes a plugin manifest acceptable and what is read out of it. The rule tests start
// from one small valid manifest, lay a JSON patch over it, run the validator and compare the text
// it answers with. Later tests hand raw bytes to the parser, and take tile and tool records
// straight from JSON that has not been through the validator. No state passes from one test to the
// next. Messages are compared word for word, so a change of wording or of rule order in the
// validator shows up here.
Json base_manifest() {
    // This text is accepted as it stands, as the folder test shows, so a refusal of a patched copy
    // comes from its patch.
    return Json::parse(R"({"id": "clock", "name": "Clock", "version": "1.0.0", "main": "init.luau",
                           "apiVersion": 1, "slot": "topbar"})");
}

// The base manifest with the patch's members set (in place when present, at the end when new);
// a member named "!key" removes `key` instead.
Json patched(const std::string& patch) {
    // A fresh copy for each call, so one case's changes cannot reach the next.
    Json manifest = base_manifest();
    // Kept in a named variable because items() refers back to the object it walks; before C++23 a
    // temporary here would be destroyed before the loop body ran.
    const Json members = Json::parse(patch);
    // The patch works on top-level members. A patched "permissions" or "tiles" replaces the whole
    // value and is not merged into an older one, and a null is stored as null, which is how the
    // null cases below differ from the removed ones.
    for (const auto& [key, value] : members.items()) {
        // The value beside a "!" name is ignored. {"!id": 0, "nmae": "x"} removes "id" and then
        // adds "nmae", leaving a manifest with two faults.
        if (key.starts_with('!'))
            manifest.erase(key.substr(1));
        else
            manifest[key] = value;
    }
    return manifest;
}

// Builds the JSON text of an array that repeats one element: many(3, "1") gives [1,1,1] and a
// count of 0 gives []. The element is pasted as it is, so a JSON string has to bring its own
// quotes.
std::string many(int count, const std::string& element) {
    std::string list = "[";
    for (int i = 0; i < count; ++i)
        list += (i ? "," : "") + element;
    return list + "]";
}

// Gives valid tools with different names, t0, t1 and so on. With 13 of them the count is the one
// fault; repeated names would bring in the duplicate rule as well.
std::string numbered_tools(int count) {
    std::string list = "[";
    // The comma is wrapped in std::string because the raw literal after it is a plain character
    // array, and two of those cannot be joined with +.
    for (int i = 0; i < count; ++i)
        list += std::string(i ? "," : "") + R"({"name": "t)" + std::to_string(i) + R"(", "description": "d"})";
    return list + "]";
}

// Turns the validator's result into one string, so accepted and refused manifests can be compared
// the same way. Leaving the folder out passes nullopt, and the base manifest is then accepted with
// no folder name to match.
std::string refusal(const Json& manifest, std::optional<std::string_view> folder = std::nullopt) {
    auto checked = core::manifest_validate(manifest, folder);
    return checked ? std::string("accepted") : checked.error();
}

// Several rows hold two faults on purpose, to fix which one is reported. Five tiles that are not
// objects give the count message, and nine blank hotkeys give the limit, not the blank or
// duplicate message. Moving a check inside the validator therefore changes results here even when
// each rule still works.
TEST(PluginManifest, EachRuleGivesItsMessage) {
    struct Case {
        std::string patch;
        std::string message;
    };
    // Permissions are judged in the validator's own order, not the manifest's. With both "claude"
    // and "storage" set to 1 the answer names storage, and with a bad "browse" written before a
    // bad "net" it names net. Also note that an apiVersion of 1.0 or "1" is reported as missing,
    // while the whole numbers 2 and -1 are quoted back.
    const Case cases[] = {
        // Keys are looked at before any required value.
        {R"({"!id": 0, "nmae": "x"})", "unknown key \"nmae\""},
        {R"({"!id": 0, "!name": 0})", "\"id\" is required"},
        {R"({"id": null})", "\"id\" is required"},
        {R"({"name": ""})", "\"name\" is required"},
        {R"({"version": 1})", "\"version\" is required"},
        {R"({"!main": 0})", "\"main\" is required"},
        {R"({"id": "Clock"})", "id must be lowercase letters, digits and dashes"},
        {R"({"id": "my_clock"})", "id must be lowercase letters, digits and dashes"},
        {R"({"id": "my clock"})", "id must be lowercase letters, digits and dashes"},
        {R"({"id": "clöck"})", "id must be lowercase letters, digits and dashes"},
        {R"({"main": "lib/init.luau"})", "main must be a plain filename inside the plugin folder"},
        {R"({"main": "lib\\init.luau"})", "main must be a plain filename inside the plugin folder"},
        {R"({"main": "..init.luau"})", "main must be a plain filename inside the plugin folder"},
        {R"({"main": "C:init.luau"})", "main must be a plain filename inside the plugin folder"},
        {R"({"!apiVersion": 0})", "apiVersion must be 1 (missing)"},
        {R"({"apiVersion": 1.0})", "apiVersion must be 1 (missing)"},
        {R"({"apiVersion": "1"})", "apiVersion must be 1 (missing)"},
        {R"({"apiVersion": 2})", "apiVersion must be 1, got 2"},
        {R"({"apiVersion": -1})", "apiVersion must be 1, got -1"},
        {R"({"!slot": 0})", "slot must be one of topbar, sidebar.foot"},
        {R"({"slot": null})", "slot must be one of topbar, sidebar.foot"},
        {R"({"slot": []})", "slot must be one of topbar, sidebar.foot"},
        {R"({"slot": "sidebar"})", "slot must be one of topbar, sidebar.foot"},
        {R"({"slot": 3})", "slot must be one of topbar, sidebar.foot"},
        {R"({"slot": ["topbar", "topbar"]})", "slot names \"topbar\" twice"},
        // A bad name before a repeat is what is reported.
        {R"({"slot": ["topbar", "bar", "topbar"]})", "slot must be one of topbar, sidebar.foot"},
        {R"({"tiles": {}})", "tiles must be an array"},
        // The count is checked before any entry.
        {R"({"tiles": )" + many(5, "1") + "}", "a plugin may offer at most 4 tiles"},
        {R"({"tiles": [1]})", "each tile must be an object"},
        {R"({"tiles": [{"id": "a", "title": "A", "colour": 1}]})", "unknown tile key \"colour\""},
        {R"({"tiles": [{"title": "A"}]})", "each tile needs an id"},
        {R"({"tiles": [{"id": "", "title": "A"}]})", "each tile needs an id"},
        {R"({"tiles": [{"id": "Big", "title": "A"}]})", "tile \"Big\" must be lowercase letters, digits and dashes"},
        {R"({"tiles": [{"id": "a", "title": "A"}, {"id": "b", "title": "B"}, {"id": "a", "title": "C"}, {"id": "d", "title": "D"}]})",
         "tiles name \"a\" twice"},
        // Each tile is checked completely before the next.
        {R"({"tiles": [{"id": "a"}, {"id": "a", "title": "A"}]})", "tile \"a\" needs a title"},
        {R"({"tiles": [{"id": "a", "title": "A", "icon": 3}]})", "tile \"a\" icon must be a string"},
        {R"({"order": "3"})", "order must be a number"},
        {R"({"category": ""})", "category must be one of general, ai, roblox, media, system"},
        {R"({"category": 3})", "category must be one of general, ai, roblox, media, system"},
        {R"({"category": "General"})", "category must be one of general, ai, roblox, media, system"},
        {R"({"defaultEnabled": "yes"})", "defaultEnabled must be true or false"},
        {R"({"permissions": []})", "permissions must be an object"},
        {R"({"permissions": {"network": []}})", "unknown permission \"network\""},
        {R"({"permissions": {"claude": 1, "storage": 1}})", "permissions.storage must be true or false"},
        {R"({"permissions": {"net": "a.com"}})", "permissions.net must be an array of hostnames"},
        {R"({"permissions": {"open": [""]}})", "permissions.open entries must be hostnames"},
        {R"({"permissions": {"browse": [3]}})", "permissions.browse entries must be hostnames"},
        {R"({"permissions": {"net": ["a.com:443"]}})", "permissions.net entry \"a.com:443\" must be a bare hostname"},
        {R"({"permissions": {"net": ["*.a.com"]}})", "permissions.net entry \"*.a.com\" must be a bare hostname"},
        {R"({"permissions": {"net": ["a.com/x"]}})", "permissions.net entry \"a.com/x\" must be a bare hostname"},
        {R"({"permissions": {"net": ["a.com?q"]}})", "permissions.net entry \"a.com?q\" must be a bare hostname"},
        {R"({"permissions": {"browse": ["b/"], "net": [""]}})", "permissions.net entries must be hostnames"},
        {R"({"permissions": {"hotkeys": "Ctrl+A"}})", "permissions.hotkeys must be an array of accelerators"},
        {R"({"permissions": {"hotkeys": )" + many(9, "\"  \"") + "}}", "permissions.hotkeys may name at most 8 shortcuts"},
        {R"({"permissions": {"hotkeys": ["  \t"]}})",
         "permissions.hotkeys entries must be accelerators like \"CommandOrControl+Alt+Right\""},
        {R"({"permissions": {"hotkeys": [7]}})",
         "permissions.hotkeys entries must be accelerators like \"CommandOrControl+Alt+Right\""},
        {R"({"permissions": {"hotkeys": ["Ctrl+A", "Ctrl+A"]}})", "permissions.hotkeys names \"Ctrl+A\" twice"},
        {R"({"permissions": {"oauth": []}})", "permissions.oauth must be an object"},
        {R"({"permissions": {"oauth": {"clientId": "x"}}})", "unknown permissions.oauth key \"clientId\""},
        {R"({"permissions": {"oauth": {"tokenUrl": "https://a.com/t", "redirectPort": 8080}}})",
         "permissions.oauth.authorizeUrl must be a URL"},
        {R"({"permissions": {"oauth": {"authorizeUrl": "http://a.com/auth", "tokenUrl": 3}}})",
         "permissions.oauth.authorizeUrl must be https"},
        {R"({"permissions": {"oauth": {"authorizeUrl": "https://a.com/auth", "tokenUrl": 3}}})",
         "permissions.oauth.tokenUrl must be a URL"},
        {R"({"permissions": {"oauth": {"authorizeUrl": "https://a.com/auth", "tokenUrl": "http://a.com/t"}}})",
         "permissions.oauth.tokenUrl must be https"},
        {R"({"permissions": {"oauth": {"authorizeUrl": "https://a.com/a", "tokenUrl": "https://a.com/t"}}})",
         "permissions.oauth.redirectPort must be a port number between 1024 and 65535"},
        {R"({"settings": {}})", "settings must be an array"},
        {R"({"settings": [1]})", "each setting must be an object"},
        {R"({"settings": [{"key": "a", "kind": "x"}]})", "unknown setting key \"kind\""},
        {R"({"settings": [{"label": "City"}]})", "each setting needs a key"},
        {R"({"settings": [{"key": ""}]})", "each setting needs a key"},
        {R"({"settings": [{"key": "a"}, {"key": "a"}]})", "settings names \"a\" twice"},
        {R"({"settings": [{"key": "a", "type": "colour"}]})",
         "setting \"a\" has type \"colour\", which must be one of string, password, boolean, number, select"},
        {R"({"settings": [{"key": "a", "type": "select"}]})", "setting \"a\" is a select and needs options"},
        {R"({"settings": [{"key": "a", "type": "select", "options": []}]})", "setting \"a\" is a select and needs options"},
        {R"({"settings": [{"key": "a", "type": "select", "options": {"x": 1}}]})",
         "setting \"a\" is a select and needs options"},
        {R"({"mcp": []})", "mcp must be an object"},
        {R"({"mcp": {"resources": []}})", "unknown mcp key \"resources\""},
        {R"({"mcp": {"tools": {}}})", "mcp.tools must be an array"},
        {R"({"mcp": {"tools": )" + numbered_tools(13) + "}}", "mcp.tools may publish at most 12 tools"},
        {R"({"mcp": {"tools": [1]}})", "each tool must be an object"},
        {R"({"mcp": {"tools": [{"name": "a", "description": "d", "schema": {}}]}})", "unknown tool key \"schema\""},
        {R"({"mcp": {"tools": [{"description": "d"}]}})", "each tool needs a name"},
        {R"({"mcp": {"tools": [{"name": "Get", "description": "d"}]}})",
         "tool \"Get\" must be lowercase letters, digits and underscores"},
        {R"({"mcp": {"tools": [{"name": "get-time", "description": "d"}]}})",
         "tool \"get-time\" must be lowercase letters, digits and underscores"},
        {R"({"mcp": {"tools": [{"name": "corvanta_time", "description": "d"}]}})",
         "tool \"corvanta_time\" may not start with \"corvanta_\" — that prefix is Corvanta's own"},
        {R"({"mcp": {"tools": [{"name": "a", "description": "d"}, {"name": "a", "description": "d"}]}})",
         "mcp.tools names \"a\" twice"},
        {R"({"mcp": {"tools": [{"name": "a"}]}})", "tool \"a\" needs a description"},
        {R"({"mcp": {"tools": [{"name": "a", "description": "d", "inputSchema": []}]}})",
         "tool \"a\" has an inputSchema that is not an object"},
    };
    // EXPECT lets the loop go on after a mismatch, and the patch is printed so the failing row can
    // be found.
    for (const Case& c : cases)
        EXPECT_EQ(refusal(patched(c.patch)), c.message) << c.patch;
    // These two skip patched(), which can only produce objects. An array and a bare string must
    // both be turned away before any key is looked up.
    EXPECT_EQ(refusal(Json::array()), "plugin.json must be an object");
    EXPECT_EQ(refusal(Json("clock")), "plugin.json must be an object");
}

// Both ends of the range are allowed: 1024 and 65535 pass, 1023 and 65536 do not.
TEST(PluginManifest, RedirectPortBounds) {
    // The port is held as JSON text so that a row can also choose its type. A fraction, a quoted
    // number and null are refused along with the numbers out of range.
    const std::pair<const char*, bool> cases[] = {
        {"1024", true},    {"65535", true},     {"8080", true}, {"1023", false},
        {"65536", false},  {"8080.5", false},   {"\"8080\"", false},
        {"null", false},
    };
    for (const auto& [port, ok] : cases) {
        // The rest of the oauth block must be acceptable, or the port would not decide the
        // outcome. It also shows that plain http to localhost passes for authorizeUrl and that
        // "pkce" may be a string.
        const Json manifest = patched(R"({"permissions": {"oauth": {"authorizeUrl": "http://localhost:9000/a",
            "tokenUrl": "https://a.com/t", "pkce": "anything", "redirectPort": )" + std::string(port) + "}}}");
        // Only the verdict is compared; the message is printed to tell a port refusal from some
        // other one.
        EXPECT_EQ(refusal(manifest) == "accepted", ok) << port << ": " << refusal(manifest);
    }
}

TEST(PluginManifest, FolderNameMustEqualTheIdExactly) {
    const Json manifest = base_manifest();
    // The same manifest is used three times, so the folder name alone changes the answer.
    EXPECT_EQ(refusal(manifest, "clock"), "accepted");
    // "clocks" begins with the id, so a comparison by prefix would wrongly let it through. "Clock"
    // on the next line does the same for a comparison that ignores case.
    EXPECT_EQ(refusal(manifest, "clocks"), "id \"clock\" does not match its folder \"clocks\"");
    EXPECT_EQ(refusal(manifest, "Clock"), "id \"clock\" does not match its folder \"Clock\"");
    // The id's own characters are judged before the folder.
    EXPECT_EQ(refusal(patched(R"({"id": "Clock"})"), "Clock"), "id must be lowercase letters, digits and dashes");
}

TEST(PluginManifest, EveryKeyInUseAndNullsForOptionalValuesPass) {
    // Sits on the limits that the rule table goes past: four tiles, eight hotkeys and a
    // redirectPort of 1024. "Ctrl+A" and "ctrl+a" count as two different shortcuts. It also
    // records what is not checked: description and author may have any type, a setting's type may
    // be the number 5, and select options may hold numbers.
    const Json full = patched(R"({
        "description": {"any": "thing"}, "author": 7, "slot": ["sidebar.foot", "topbar"],
        "tiles": [{"id": "a-1", "title": "A", "icon": null}, {"id": "b", "title": "B", "icon": "clock"},
                  {"id": "c", "title": "C"}, {"id": "d", "title": "D"}],
        "order": 2.5, "category": "media", "defaultEnabled": false, "limits": [1, "x"],
        "permissions": {"net": ["api.a.com"], "open": ["a.com"], "browse": ["b.com"], "media": true,
                        "assets": false, "claude": true, "secrets": true, "storage": false, "notifications": true,
                        "hotkeys": ["Ctrl+A", "ctrl+a", "Alt+1", "Alt+2", "Alt+3", "Alt+4", "Alt+5", "Alt+6"],
                        "oauth": {"authorizeUrl": "https://a.com/a", "tokenUrl": "http://127.0.0.1:99/t",
                                  "redirectPort": 1024}},
        "settings": [{"key": "city", "label": "City", "help": 1, "default": [], "min": "x", "max": null,
                      "required": "yes", "placeholder": 3},
                     {"key": "kind", "type": "select", "options": [1]}, {"key": "n", "type": 5}],
        "mcp": {"tools": [{"name": "now_2", "description": "d", "inputSchema": {"type": "object"}},
                          {"name": "later", "description": "d", "inputSchema": null}]}})");
    EXPECT_EQ(refusal(full), "accepted");

    // For these optional members null means the same as leaving them out. That does not hold for
    // "id" or "slot", whose null is refused in the rule table.
    const Json nulls = patched(R"({"order": null, "category": null, "defaultEnabled": null, "tiles": null,
        "settings": null, "mcp": {"tools": null},
        "permissions": {"net": null, "open": null, "browse": null, "oauth": null, "media": null, "assets": null,
                        "claude": null, "secrets": null, "storage": null, "hotkeys": null, "notifications": null}})");
    EXPECT_EQ(refusal(nulls), "accepted");
    // Here the whole "permissions" and "mcp" blocks are null, not just their members. The slot is
    // a single string naming the second allowed place, where the manifest above used an array.
    EXPECT_EQ(refusal(patched(R"({"permissions": null, "mcp": null, "slot": "sidebar.foot"})")), "accepted");
}

TEST(PluginManifest, CategoryNames) {
    // The same five names that the category message lists.
    for (const char* name : {"general", "ai", "roblox", "media", "system"})
        EXPECT_TRUE(core::category_known(name)) << name;
    // The match is exact: neither case nor a leading space is forgiven, and the empty string is
    // not a category.
    for (const char* name : {"", "AI", "games", " ai"})
        EXPECT_FALSE(core::category_known(name)) << name;
}

TEST(PluginManifest, HttpsRuleAllowsPlainHttpOnlyToTheLoopbackHost) {
    const std::pair<const char*, bool> cases[] = {
        {"https://a", true},
        {"https://", false},
        {"HTTPS://a.com", false},
        {"Https://a.com", false},
        {"ftp://a.com", false},
        {"", false},
        {"http://localhost", true},
        {"http://localhost:8080/callback?x=1", true},
        {"http://127.0.0.1/x", true},
        {"http://[::1]", true},
        {"http://[::1]:9000/cb", true},
        {"http://LOCALHOST/", false},
        {"http://localhost.a.com/", false},
        {"http://localhostx", false},
        {"http://localhost@a.com/", false},
        {"http://a.com@localhost/", true},
        {"http://u:pw@x@127.0.0.1:80/", true},
        {"http://a.com#@localhost", false},
        {"http://a.com?@localhost", false},
        {"http://a.com/@localhost", false},
        {"http://[::1", false},
        {"http://", false},
        {"http://a.com", false},
    };
    for (const auto& [url, ok] : cases)
        EXPECT_EQ(core::url_https_check(url), ok) << url;
}

TEST(PluginManifest, ParseReadsUtf8JsonAndChecksTheIdItIsGiven) {
    // The input is the dump of a valid manifest, so the text that comes back can be compared with
    // it directly.
    const std::string text = base_manifest().dump();
    auto own = core::plugin_manifest_parse(text, std::nullopt);
    // Stops the test here on a refusal, since the next check reads the parsed value.
    ASSERT_TRUE(own) << own.error();
    // Parsing must hand the manifest back unchanged, with no defaults filled in and the keys in
    // the same order.
    EXPECT_EQ(own->dump(), text);

    // The rows go from the bytes to the content: a byte-order mark, invalid UTF-8, nesting,
    // syntax, then the validator's own rules. The 300 brackets are properly closed, so depth is
    // their first fault, and an id of 5 gets the same answer as no id at all.
    const std::pair<std::string, std::string> refused[] = {
        {"\xEF\xBB\xBF" + text, "plugin.json is not valid JSON: a byte-order mark at line 1, column 1 where a value should start"},
        {std::string("{\"id\": \"\xFF\"}"), "could not read plugin.json: the file is not valid UTF-8"},
        {std::string(300, '[') + std::string(300, ']'), "plugin.json is not valid JSON: nested deeper than 256 levels"},
        {"", "plugin.json is not valid JSON: parse error at line 1, column 1: syntax error while parsing value - "
             "unexpected end of input; expected '[', '{', or a literal"},
        {"[1]", "plugin.json must be an object"},
        {R"({"id": 5})", "\"id\" is required"},
    };
    for (const auto& [bytes, message] : refused) {
        auto parsed = core::plugin_manifest_parse(bytes, std::nullopt);
        // There is no error to read when parsing succeeds, so this has to end the test and not
        // just record a failure.
        ASSERT_FALSE(parsed) << bytes;
        EXPECT_EQ(parsed.error(), message);
    }
    // The folder name given to the parser reaches the validator's folder rule, so a manifest that
    // is fine by itself can still be refused.
    auto other = core::plugin_manifest_parse(text, "watch");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "id \"clock\" does not match its folder \"watch\"");
}

TEST(PluginManifest, TileRecordsKeepManifestOrderAndSkipWhatHasNoId) {
    // This manifest would fail validation, which is the point: the reader has to cope with it by
    // itself. The number 3, the tile with no id and the tile whose id is 4 are left out, which
    // leaves "face" and "bare".
    const Json manifest = Json::parse(R"({"id": "my-clock", "tiles": [
        {"id": "face", "title": "Face", "icon": "clock"}, 3, {"title": "no id"}, {"id": 4}, {"id": "bare"}]})");
    std::string records;
    for (const auto& record : core::manifest_tiles(manifest))
        records += core::plugin_tile_json(record).dump() + "\n";
    // Comparing one joined string checks the number of records, their order and the key order
    // together. "bare" has no title or icon, and both keys are still written, as null.
    EXPECT_EQ(records,
              R"({"pluginId":"my-clock","tile":"face","title":"Face","icon":"clock"})"
              "\n"
              R"({"pluginId":"my-clock","tile":"bare","title":null,"icon":null})"
              "\n");
    // An id that is not a string gives no records at all, even though the tile itself is well
    // formed.
    EXPECT_TRUE(core::manifest_tiles(Json::parse(R"({"id": 1, "tiles": [{"id": "a"}]})")).empty());
    // Tiles given as an object are treated as no tiles, and so is a manifest that is itself an
    // array.
    EXPECT_TRUE(core::manifest_tiles(Json::parse(R"({"id": "a", "tiles": {"id": "a"}})")).empty());
    EXPECT_TRUE(core::manifest_tiles(Json::array()).empty());
}

TEST(PluginManifest, ToolRecordsPrefixTheIdAndDefaultTheSchema) {
    // The dashes in the id matter: published names use underscores, so "my-clock-2" and "now"
    // become my_clock_2_now. The entry without a name is skipped.
    const Json manifest = Json::parse(R"({"id": "my-clock-2", "mcp": {"tools": [
        {"name": "now", "description": "The time"}, {"description": "no name"},
        {"name": "raw", "inputSchema": null}, {"name": "typed", "description": "d", "inputSchema": {"x": 1}}]}})");
    std::string records;
    for (const auto& record : core::manifest_tools(manifest))
        records += core::plugin_tool_json(record).dump() + "\n";
    // A missing inputSchema and a null one differ. "now" has none and gets {"type":"object"},
    // while "raw" says null and keeps null. A missing description becomes null, and "tool" holds
    // the name as the manifest wrote it.
    EXPECT_EQ(records,
              R"({"name":"my_clock_2_now","tool":"now","pluginId":"my-clock-2","description":"The time","inputSchema":{"type":"object"}})"
              "\n"
              R"({"name":"my_clock_2_raw","tool":"raw","pluginId":"my-clock-2","description":null,"inputSchema":null})"
              "\n"
              R"({"name":"my_clock_2_typed","tool":"typed","pluginId":"my-clock-2","description":"d","inputSchema":{"x":1}})"
              "\n");
    // Tools as an object, "mcp" as an array and a manifest without an id each give an empty list
    // and no error.
    EXPECT_TRUE(core::manifest_tools(Json::parse(R"({"id": "a", "mcp": {"tools": {}}})")).empty());
    EXPECT_TRUE(core::manifest_tools(Json::parse(R"({"id": "a", "mcp": [{"name": "x"}]})")).empty());
    EXPECT_TRUE(core::manifest_tools(Json::parse(R"({"mcp": {"tools": [{"name": "x"}]}})")).empty());
}

}  // namespace manifest_test
}  // namespace
