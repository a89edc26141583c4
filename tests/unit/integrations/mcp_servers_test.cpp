// Claude Code's three scopes inside a parsed file: finding a project's entry whatever the form
// of its folder, the map's errors, and putting a changed map back with everything else kept.
#include <gtest/gtest.h>

#include "core/integrations/mcp_own.hpp"
#include "core/integrations/mcp_parked.hpp"
#include "core/integrations/mcp_save.hpp"
#include "core/integrations/mcp_servers.hpp"

using namespace corvanta::core;

namespace {
namespace mcp_servers_test {

Json parse(const char* text) { return Json::parse(text); }


// A drive letter marks the Windows form, where slash direction, a trailing slash and letter case
// are ignored, even for "É". Paths of the other form ignore only the trailing slash. An empty path
// matches nothing, not even another empty one.
TEST(McpScope, NamesParseExactlyAndPathsCompareByTheirForm) {
    EXPECT_EQ(scope_parse("local").value(), McpScope::Local);
    EXPECT_EQ(scope_parse("User").error(), "\"User\" is not a scope Claude Code has.");
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"/home/dev/app", "/home/dev/app/", true},
        {"/home/dev/App", "/home/dev/app", false},  // two folders on Linux
        {"c:/Work/App/", "C:\\work\\app", true},
        {"C:\\Work\\Été", "c:\\work\\été", true},  // the projects' rule: Windows forms fold every letter
        {"", "", false},
        {"/a", "", false},
    };
    for (const auto& test : cases)
        EXPECT_EQ(path_same(test.a, test.b), test.same) << test.a << " | " << test.b;
}

TEST(McpScopeMap, LocalScopeFindsItsProjectByAnyFormOfTheFolder) {
    const Json config = parse(R"({"projects": {"C:\\work\\app": {"mcpServers": {"a": {}}}, "/srv/x": 3}})");
    // The key comes back as the file spells it, so that a later write lands in the existing entry
    // and does not add a second one for the same folder. If no entry matches, the folder is
    // returned as given.
    EXPECT_EQ(claude_project_key(config, "c:/Work/App/"), "C:\\work\\app");
    EXPECT_EQ(claude_project_key(config, "/srv/new"), "/srv/new");
    EXPECT_EQ(scope_map_find(config, McpScope::Local, "c:/Work/App/").value().dump(), R"({"a":{}})");
    // A project whose value is not an object, and no project at all, hold no servers.
    EXPECT_EQ(scope_map_find(config, McpScope::Local, "/srv/x").value().dump(), "{}");
    EXPECT_EQ(scope_map_find(config, McpScope::Local, std::nullopt).value().dump(), "{}");

    // A null or missing mcpServers reads as an empty map, but an array is an error: treating it as
    // empty would let the next write replace content nobody understood.
    for (const char* text : {R"({"mcpServers": null})", "{}"})
        EXPECT_EQ(scope_map_find(parse(text), McpScope::User, std::nullopt).value().dump(), "{}") << text;
    EXPECT_EQ(scope_map_find(parse(R"({"mcpServers": []})"), McpScope::Project, "/p").error(),
              "mcpServers is not an object, so Corvanta will not rewrite it.");
    // The file name is joined on in place of the sentence's closing full stop.
    EXPECT_EQ(scope_map_error_in("mcpServers is not an object, so Corvanta will not rewrite it.", "/p/.mcp.json"),
              "mcpServers is not an object, so Corvanta will not rewrite it in /p/.mcp.json");
}

// The three writes all start from the same config, so each expectation shows one change alone. An
// existing project keeps its spelling and its "trust" member, and mcpServers is added after them.
// A new project is stored exactly as given, trailing slash included.
TEST(McpScopeMap, PuttingBackKeepsEveryOtherKeyAndOrder) {
    const Json config = parse(R"({"z": 1, "projects": {"C:\\Work\\App": {"trust": true}}, "é": "ü"})");
    Json map = parse(R"({"b": {}, "a": {}})");
    const Json local = scope_map_put(config, McpScope::Local, "c:/work/app/", map, "f").value();
    EXPECT_EQ(local.dump(), R"({"z":1,"projects":{"C:\\Work\\App":{"trust":true,"mcpServers":{"b":{},"a":{}}}},"é":"ü"})");
    const Json fresh = scope_map_put(config, McpScope::Local, "/new/", map, "f").value();
    EXPECT_EQ(fresh["projects"].dump(), R"({"C:\\Work\\App":{"trust":true},"/new/":{"mcpServers":{"b":{},"a":{}}}})");
    EXPECT_EQ(scope_map_put(config, McpScope::User, std::nullopt, map, "f").value().dump(),
              R"({"z":1,"projects":{"C:\\Work\\App":{"trust":true}},"é":"ü","mcpServers":{"b":{},"a":{}}})");

    EXPECT_EQ(scope_map_put(parse(R"({"projects": 5})"), McpScope::Local, "/p", map, "/h/.claude.json").error(),
              "projects in /h/.claude.json is not an object, so Corvanta will not rewrite it.");
    // Writing is stricter than reading here: a project whose value is not an object reads as
    // having no servers, yet a write into it is refused so that the value is not lost.
    EXPECT_FALSE(scope_map_put(parse(R"({"projects": {"/p": "x"}})"), McpScope::Local, "/p", map, "f"));
    // This one returns the complaint itself, so an empty result means that the scope can go ahead;
    // user scope needs no project.
    EXPECT_EQ(scope_project_missing(McpScope::Project, std::nullopt).value(),
              "project scope needs a project, and none was given.");
    EXPECT_FALSE(scope_project_missing(McpScope::User, std::nullopt));
}

TEST(McpParked, RecordsAreReadKeptAndMatchedByIdentity) {
    // Two of the five records survive. "User" fails on its case, the third has no name and 7 is
    // not an object; dropping them does not mark the list as damaged. In the last record a project
    // that is not a string is read as none, and the absent entry becomes null.
    const ParkedList list = parked_parse(std::string(R"({"servers": [
        {"name": "a", "scope": "local", "project": "C:\\Work\\App", "entry": {"command": "x"}},
        {"name": "b", "scope": "User"}, {"scope": "user"}, 7,
        {"name": "c", "scope": "user", "project": 3}]})"));
    ASSERT_EQ(list.servers.size(), 2u);
    EXPECT_FALSE(list.damaged);
    // Scope, project and name must all agree, with the project compared as a folder and not as
    // text. A record without a project matches only a request without one, so "/p" does not find
    // the user-scope "c".
    EXPECT_TRUE(parked_is(list.servers[0], McpScope::Local, "c:/work/app/", "a"));
    EXPECT_FALSE(parked_is(list.servers[0], McpScope::Local, std::nullopt, "a"));
    EXPECT_FALSE(parked_is(list.servers[0], McpScope::Project, "c:/work/app/", "a"));
    EXPECT_TRUE(parked_is(list.servers[1], McpScope::User, std::nullopt, "c"));
    EXPECT_FALSE(parked_is(list.servers[1], McpScope::User, "/p", "c"));
    EXPECT_TRUE(list.servers[1].entry.is_null());

    // The text is indented by two spaces and ends in a newline, and a missing project or entry is
    // written out as null.
    EXPECT_EQ(parked_text(list.servers).value(),
              "{\n  \"servers\": [\n    {\n      \"name\": \"a\",\n      \"scope\": \"local\",\n      \"project\": "
              "\"C:\\\\Work\\\\App\",\n      \"entry\": {\n        \"command\": \"x\"\n      }\n    },\n    {\n      "
              "\"name\": \"c\",\n      \"scope\": \"user\",\n      \"project\": null,\n      \"entry\": null\n    }\n  ]\n}\n");

    // Text that holds something other than an object with a servers array is damaged, and that
    // includes a bare "{}". No text at all, or only blanks, is just an empty list, the normal
    // state before anything has been parked.
    for (const char* damaged : {"not json", "[]", R"({"servers": {}})", "\xff", "{}"})
        EXPECT_TRUE(parked_parse(std::string(damaged)).damaged) << damaged;
    EXPECT_FALSE(parked_parse(std::nullopt).damaged);
    EXPECT_FALSE(parked_parse(std::string(" \n")).damaged);
}

// Only the first complaint is reported: "[]" has neither name nor entry, and the name is what it
// hears about. The name is trimmed before its characters are checked, so " a b " is quoted as "a
// b" and " my-server_2 " is accepted.
TEST(McpSave, PayloadRulesInTheirOrder) {
    const struct {
        const char* payload;
        const char* error;  // empty: accepted
    } cases[] = {
        {"[]", "a server needs a name."},
        {R"({"scope": "global", "name": "a", "entry": {}})", "\"global\" is not a scope Claude Code has."},
        {R"({"name": 3, "entry": {}})", "a server needs a name."},
        {R"({"name": "a", "entry": []})", "that is not a server entry."},
        {R"({"name": "  ", "entry": {}})", "a server needs a name."},
        {R"({"name": "a.b", "entry": {}})", "\"a.b\" will not do as a server name — letters, digits, hyphens and underscores only."},
        {R"({"name": " a b ", "entry": {}})", "\"a b\" will not do as a server name — letters, digits, hyphens and underscores only."},
        {R"({"name": "é", "entry": {}})", "\"é\" will not do as a server name — letters, digits, hyphens and underscores only."},
        {R"({"name": " my-server_2 ", "entry": {}})", ""},
    };
    for (const auto& test : cases) {
        const McpSaveRead read = mcp_save_read(Json::parse(test.payload));
        EXPECT_EQ(read.request ? std::string() : read.request.error(), test.error) << test.payload;
    }
    // Project, name and from are trimmed before use, so "a " equals the name "a" and from is
    // dropped. A payload without a scope means user scope.
    const McpSaveRead read =
        mcp_save_read(Json::parse(R"({"project": " /p ", "name": " a ", "from": "a ", "entry": {"x": 1}})"));
    ASSERT_TRUE(read.request);
    EXPECT_EQ(read.project.value(), "/p");
    EXPECT_EQ(read.request->scope, McpScope::User);
    EXPECT_EQ(read.request->name, "a");
    EXPECT_FALSE(read.request->from) << "a rename to its own name is a plain edit";
    // A project that is not a string does not refuse the request, and a from that differs from the
    // name is kept as a rename.
    EXPECT_EQ(mcp_save_read(Json::parse(R"({"name": "b", "from": "a", "entry": {}, "project": 4})")).request->from.value(), "a");
    // The project is readable even when the request is refused, here for the name "a.b", because
    // it sits beside the request in the result and not inside it.
    EXPECT_EQ(mcp_save_read(Json::parse(R"({"project": "/q", "name": "a.b", "entry": {}})")).project.value(), "/q");
}

TEST(McpOwnEntry, StatusInstallAndRemoval) {
    const std::string exe = "/opt/corvanta/corvanta";
    auto status = [&](const char* text) { return mcp_own_status_of("/h/.claude.json", exe, Json::parse(text)); };
    const Json none = status("{}");
    EXPECT_EQ(none.dump(), R"({"configFile":"/h/.claude.json","command":"/opt/corvanta/corvanta","script":"/opt/corvanta/corvanta",)"
                           R"("viaElectron":false,"scriptExists":true,"installed":false,"current":false,"installedScript":null})");
    // installed needs only a "corvanta" key in the map, even with the value "x". current also
    // needs the command to be this program, compared as a path so the trailing slash is fine, and
    // exactly one string argument, "--mcp-stdio", in that case. Arguments that are not strings are
    // ignored: the 3 does no harm, while the extra "x" does. installedScript is the first
    // argument.
    const struct {
        const char* file;
        bool installed, current;
        Json script;
    } cases[] = {
        {R"({"mcpServers": {"corvanta": {"command": "/opt/corvanta/corvanta/", "args": ["--mcp-stdio", 3]}}})", true, true, "--mcp-stdio"},
        {R"({"mcpServers": {"corvanta": {"command": "/opt/corvanta/corvanta", "args": ["--mcp-stdio", "x"]}}})", true, false, "--mcp-stdio"},
        {R"({"mcpServers": {"corvanta": {"command": "/opt/corvanta/corvanta", "args": ["--MCP-STDIO"]}}})", true, false, "--MCP-STDIO"},
        {R"({"mcpServers": {"corvanta": {"command": "node", "args": ["/old/server.js"]}}})", true, false, "/old/server.js"},
        {R"({"mcpServers": {"corvanta": "x"}})", true, false, nullptr},
        {R"({"mcpServers": []})", false, false, nullptr},
    };
    for (const auto& test : cases) {
        const Json got = status(test.file);
        EXPECT_EQ(got["installed"], test.installed) << test.file;
        EXPECT_EQ(got["current"], test.current) << test.file;
        EXPECT_EQ(got["installedScript"], test.script) << test.file;
    }
    // When the config could not be read, the status carries the reason and has no installedScript
    // at all, which differs from the null of a file that was read but holds no entry.
    const Json unread = mcp_own_status_of("/h/.claude.json", exe, fail("could not read /h/.claude.json: denied"));
    EXPECT_EQ(unread["error"], "could not read /h/.claude.json: denied");
    EXPECT_FALSE(unread.contains("installedScript"));

    // A new entry goes after the existing servers, and the file's other members keep their places.
    const Json installed =
        mcp_own_installed(Json::parse(R"({"z":1,"mcpServers":{"b":{},"a":{}},"é":"ü"})"), exe, "f").value();
    EXPECT_EQ(installed.dump(), R"({"z":1,"mcpServers":{"b":{},"a":{},"corvanta":{"type":"stdio",)"
                                R"("command":"/opt/corvanta/corvanta","args":["--mcp-stdio"],"env":{}}},"é":"ü"})");
    EXPECT_EQ(mcp_own_installed(Json::parse(R"({"mcpServers": []})"), exe, "/h/.claude.json").error(),
              "mcpServers in /h/.claude.json is not an object, so Corvanta will not rewrite it.");
    // An entry that is already there is replaced where it stands: "corvanta" is still the first
    // key, ahead of "a".
    EXPECT_EQ(mcp_own_installed(Json::parse(R"({"mcpServers": {"corvanta": 1, "a": 2}})"), exe, "f")->at("mcpServers").begin().key(),
              "corvanta");

    // Removal returns the changed document, or nothing when there was no entry to take out. Taking
    // out the last server leaves an empty mcpServers, so that case still counts as a change.
    EXPECT_EQ(mcp_own_removed(Json::parse(R"({"mcpServers":{"corvanta":{},"a":1,"b":2}})"))->dump(), R"({"mcpServers":{"a":1,"b":2}})");
    EXPECT_EQ(mcp_own_removed(Json::parse(R"({"mcpServers":{"corvanta":{}}})"))->dump(), R"({"mcpServers":{}})");
    for (const char* untouched : {"{}", R"({"mcpServers": []})", R"({"mcpServers": {"a": 1}})"})
        EXPECT_FALSE(mcp_own_removed(Json::parse(untouched))) << untouched;
}

}  // namespace mcp_servers_test
}  // namespace
