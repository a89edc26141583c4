// The catalogue of installable servers: the compiled-in list and the shipped copy, what a copy
// that does not parse says, which elements are listed, the installed state beside the panel, and
// the entry an install writes.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/integrations/mcp_catalog.hpp"

using namespace corvanta::core;

namespace {
namespace mcp_catalog_test {

// Follows a catalogue from its text to the entry an install writes: parsing gives a list of
// servers with a source and an optional error, listing marks those servers against a panel, and
// building joins one server with the user's answers. Panels are made by hand and stored keys are
// answered by lambdas, so the shipped catalogue is the one file read from disk. Many results are
// compared as dumped text, which makes the order of members part of what is tested.
Json panel_of(std::initializer_list<Json> rows) {
    Json panel = Json::object();
    panel["servers"] = Json::array();
    for (const Json& row : rows)
        panel["servers"].push_back(row);
    return panel;
}

// Returns a copy of the first server with this id, or JSON null when there is none. Each server in
// the list must have an "id", since it is read without a check.
Json entry_of(const std::vector<Json>& servers, std::string_view id) {
    for (const Json& entry : servers)
        if (entry["id"] == id)
            return entry;
    return nullptr;
}

// Answers that no key is stored, which leaves the user's answers and the catalogue as the only
// inputs to a build.
const McpKeyStoredTest nothing_stored = [](const std::string&) { return false; };


TEST(McpCatalog, BuiltInListAndTheShippedCopyAgree) {
    const McpCatalog builtin = mcp_catalog_builtin();
    EXPECT_EQ(builtin.source, "built in");
    EXPECT_FALSE(builtin.error);
    std::vector<std::string> ids;
    for (const Json& entry : builtin.servers) {
        ids.push_back(entry["id"]);
        EXPECT_EQ(entry["name"], entry["id"]);
        EXPECT_EQ(entry["scope"], "user");
        EXPECT_EQ(entry["entry"]["type"], "stdio");
        EXPECT_TRUE(entry["homepage"].get<std::string>().starts_with("https://github.com/")) << entry["id"];
    }
    // Compared as a vector, so a new, dropped or moved server fails here and the list has to be
    // updated with it.
    EXPECT_EQ(ids, (std::vector<std::string>{"playwright", "context7", "chrome-devtools", "photoshop", "figma"}));
    const Json figma = entry_of(builtin.servers, "figma");
    // A flat list of strings in braces makes a JSON array, while the doubled braces two lines
    // below make an object with one member.
    EXPECT_EQ(figma["entry"]["args"], (Json{"-y", "figma-developer-mcp", "--stdio"}));
    EXPECT_EQ(figma["secrets"][0]["required"], true);
    EXPECT_EQ(entry_of(builtin.servers, "photoshop")["entry"]["env"], (Json{{"PS_VERSION", "2024"}}));

    const Json document = Json::parse(mcp_catalog_builtin_text());
    // The comment block must have exactly 22 elements, so adding or dropping one means changing
    // this number.
    EXPECT_EQ(document["$comment"].size(), 22u);
    EXPECT_EQ(document["version"], 1);
    // Opened in binary so that line endings are not translated and the comparison below is byte
    // for byte. If the file cannot be opened, the text stays empty and that comparison fails.
    std::ifstream shipped(std::string(CORVANTA_SOURCE_DIR) + "/resources/mcp/catalog.json", std::ios::binary);
    std::ostringstream text;
    text << shipped.rdbuf();
    EXPECT_EQ(text.str(), mcp_catalog_builtin_text());
}

TEST(McpCatalog, CopiesThatDoNotParseSayWhereAndWhy) {
    struct Case {
        std::string text;
        std::string error;  // the end of the message
    };
    // Columns count from 1: in the second row four spaces, the brace, "id", the colon and a space
    // fill columns 1 to 11, so the stray brace is at 12. A leading byte order mark is refused, not
    // skipped. Valid JSON without a servers array gets a reason but no position.
    const std::vector<Case> cases = {
        {"\xEF\xBB\xBF{\"servers\": []}", "at line 1 column 1"},
        {"{\n  \"servers\": [\n    {\"id\": }\n", "at line 3 column 12"},
        {"", "at line 1 column 1"},
        {"[]", "there is no \"servers\" array in it"},
        {"{\"servers\": {}}", "there is no \"servers\" array in it"},
        {"{\"server\": []}", "there is no \"servers\" array in it"},
    };
    for (const auto& item : cases) {
        const McpCatalog catalog = mcp_catalog_from_copy("user", "/data/mcp-catalog.json", item.text);
        // A copy that fails gives an empty list beside its error; the built-in servers do not take
        // its place.
        EXPECT_TRUE(catalog.servers.empty());
        EXPECT_EQ(catalog.source, "/data/mcp-catalog.json");
        ASSERT_TRUE(catalog.error) << item.text;
        EXPECT_TRUE(catalog.error->starts_with("the user catalog could not be read: ")) << *catalog.error;
        EXPECT_TRUE(catalog.error->ends_with(item.error)) << *catalog.error;
    }
}

TEST(McpCatalog, OnlyEntriesWithAnIdAndSomethingToRunAreListed) {
    const auto parsed = mcp_catalog_parse(R"({"servers": [
        "text", {"entry": {"command": "a"}}, {"id": "", "entry": {"command": "a"}},
        {"id": "no-entry"}, {"id": "list-entry", "entry": []},
        {"id": "empty", "entry": {"command": "", "url": ""}}, {"id": 7, "entry": {"command": "a"}},
        {"id": "cmd", "entry": {"command": "a"}, "extra": [1]}, {"id": "web", "entry": {"url": "https://x"}}
    ], "other": true})");
    ASSERT_TRUE(parsed);
    // Two of nine elements are left. The id must be a non-empty string, and the entry an object
    // with a non-empty command or url.
    ASSERT_EQ(parsed->size(), 2u);
    // Members the catalogue does not know, such as "extra", are kept, and so is the order.
    EXPECT_EQ((*parsed)[0].dump(), R"({"id":"cmd","entry":{"command":"a"},"extra":[1]})");
    EXPECT_EQ((*parsed)[1]["id"], "web");
}

TEST(McpCatalog, ListingMarksInstalledEntriesByNameAndScope) {
    McpCatalog catalog;
    catalog.source = "built in";
    // The first server carries an "installed" of its own, to show that a value from the file is
    // overwritten and never believed.
    catalog.servers = {
        Json::parse(R"({"id":"a","installed":"old","entry":{"command":"x"},"secrets":[{"var":"A_KEY"},{"var":"B_KEY"},{"label":"no var"}]})"),
        Json::parse(R"({"id":"b","name":"bee","scope":"local","entry":{"command":"x"}})"),
        Json::parse(R"({"id":"c","scope":"galaxy","entry":{"command":"x"}})"),
    };
    // A match needs both name and scope. "a" has two rows and the first one decides, giving
    // enabled false. "b" is called "bee" and has scope local, so neither b/local nor bee/user
    // matches. "c" has an unknown scope and is looked up as user; its "yes" is not a boolean and
    // counts as false.
    const Json panel = panel_of({
        {{"name", "a"}, {"scope", "user"}, {"enabled", false}},
        {{"name", "a"}, {"scope", "user"}, {"enabled", true}},
        {{"name", "b"}, {"scope", "local"}, {"enabled", true}},
        {{"name", "bee"}, {"scope", "user"}, {"enabled", true}},
        {{"name", "c"}, {"scope", "user"}, {"enabled", "yes"}},
    });
    // Just B_KEY counts as stored, so A_KEY must not appear in storedKeys, and a secret without a
    // "var" is passed over. The final true comes back as secretsAvailable.
    const Json listed = mcp_catalog_list_of(catalog, panel, [](const std::string& var) { return var == "B_KEY"; }, true);
    EXPECT_EQ(listed.dump(),
              R"({"servers":[)"
              R"({"id":"a","installed":true,"entry":{"command":"x"},"secrets":[{"var":"A_KEY"},{"var":"B_KEY"},{"label":"no var"}],"enabled":false,"storedKeys":["B_KEY"]},)"
              R"({"id":"b","name":"bee","scope":"local","entry":{"command":"x"},"installed":false,"enabled":false,"storedKeys":[]},)"
              R"({"id":"c","scope":"galaxy","entry":{"command":"x"},"installed":true,"enabled":false,"storedKeys":[]}],)"
              R"("source":"built in","error":null,"secretsAvailable":true})");
}

TEST(McpCatalog, EntryBuildWritesReferencesNeverSecretValues) {
    const McpCatalog builtin = mcp_catalog_builtin();
    const Json figma = entry_of(builtin.servers, "figma");
    // The answer decides that the variable is written, but its value must not show up in the
    // entry: env holds ${FIGMA_API_KEY} instead.
    const Json answered = mcp_catalog_entry_build(figma, {{"FIGMA_API_KEY", "figd_secret_value"}}, nothing_stored);
    EXPECT_EQ(answered.dump(), R"({"type":"stdio","command":"npx","args":["-y","figma-developer-mcp","--stdio"],)"
                               R"("env":{"FIGMA_API_KEY":"${FIGMA_API_KEY}"}})");
    const auto stored_only = [](const std::string& var) { return var == "FIGMA_API_KEY"; };
    // An empty answer with a stored key gives the same reference as a typed one.
    EXPECT_EQ(mcp_catalog_entry_build(figma, {{"FIGMA_API_KEY", ""}}, stored_only), answered);

    const Json context7 = entry_of(builtin.servers, "context7");
    // Without an answer or a stored key no reference is written, and the entry gets no env at all.
    EXPECT_FALSE(mcp_catalog_entry_build(context7, Json::object(), nothing_stored).contains("env"));

    const Json photoshop = entry_of(builtin.servers, "photoshop");
    // An empty answer falls back to 2024; the next line shows that a filled one replaces it.
    EXPECT_EQ(mcp_catalog_entry_build(photoshop, {{"PS_VERSION", ""}}, nothing_stored)["env"], (Json{{"PS_VERSION", "2024"}}));
    EXPECT_EQ(mcp_catalog_entry_build(photoshop, {{"PS_VERSION", "2023"}}, nothing_stored)["env"], (Json{{"PS_VERSION", "2023"}}));

    // An "env" keeps its place and its other members; answers are used as sent, untrimmed.
    const Json own = Json::parse(R"({"id":"o","entry":{"env":{"KEEP":"1"},"command":"x"},
        "fields":[{"var":"F","default":"d"},{"var":"G"},{"label":"no var"}],"secrets":[{"var":"S"}]})");
    // F takes its default, G keeps the spaces around its answer, the field without a "var" is
    // skipped, and S becomes a reference. env stays ahead of command, where the entry had it.
    EXPECT_EQ(mcp_catalog_entry_build(own, {{"G", " g "}, {"S", "s"}}, nothing_stored).dump(),
              R"({"env":{"KEEP":"1","F":"d","G":" g ","S":"${S}"},"command":"x"})");
    const Json emptied = Json::parse(R"({"id":"e","entry":{"command":"x","env":{}}})");
    // An env that ends up empty is dropped from the result, even though the catalogue entry had
    // one.
    EXPECT_EQ(mcp_catalog_entry_build(emptied, Json::object(), nothing_stored).dump(), R"({"command":"x"})");
}

TEST(McpCatalog, InstallRequestsAreReadBeforeAnythingIsLookedUp) {
    struct Case {
        const char* payload;
        const char* error;  // nullptr: accepted
    };
    // The first three payloads share one message, whether the body is no object or the id is
    // absent or not a string. A scope in the wrong letter case is refused, but one that is not a
    // string is treated as not given.
    const Case cases[] = {
        {R"("figma")", "nothing was chosen to install."},
        {R"({"scope":"user"})", "nothing was chosen to install."},
        {R"({"id":5})", "nothing was chosen to install."},
        {R"({"id":"figma","scope":"User"})", "\"User\" is not a scope Claude Code has."},
        {R"({"id":"figma","scope":7})", nullptr},
        {R"({"id":"figma","scope":"project","project":"  /p  ","answers":{"A":"1"}})", nullptr},
    };
    for (const auto& item : cases) {
        const auto request = mcp_catalog_request_read(Json::parse(item.payload));
        if (item.error) {
            ASSERT_FALSE(request) << item.payload;
            EXPECT_EQ(request.error(), item.error);
        } else {
            ASSERT_TRUE(request) << item.payload;
        }
    }
    // Rows are picked by position here and below, so a new row belongs at the end of the table.
    const auto full = mcp_catalog_request_read(Json::parse(cases[5].payload));
    EXPECT_EQ(full->project, "/p");
    EXPECT_EQ(full->scope, McpScope::Project);
    EXPECT_EQ(full->answers, (Json{{"A", "1"}}));
    EXPECT_FALSE(mcp_catalog_request_read(Json::parse(cases[4].payload))->scope);
    // The ideographic space counts as white space, so this project is blank and yields nothing
    // instead of an empty path.
    EXPECT_FALSE(mcp_catalog_request_project(Json::parse(R"({"project":" \u3000 "})")));
}

}  // namespace mcp_catalog_test
}  // namespace
