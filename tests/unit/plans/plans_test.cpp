// Plan documents: each refusal in its place in the check order, the boundaries of the counted
// rules, placeholder names, and the listing's file-name and sort rules.
#include <gtest/gtest.h>

#include <string>

#include "core/plans/plans.hpp"

using namespace corvanta::core;

namespace {
namespace plans_test {

// Runs plan documents through the parser, the placeholder scan and the listing functions, and
// compares the exact sentence, names or order that comes back. Most tests are tables: a row pairs
// a document with the expected refusal, and parse_error brings the parser's result into that same
// form. tiles_json and named build the documents whose size or name varies. The listing tests hand
// raw file text to plan_list_entry instead, and the sort test orders such entries and reads back
// their file names. The tests share no state, so they can run in any order.
struct ParseCase {
    std::string text;
    std::string error;  // empty: the plan is valid
};

// Flattens success and refusal into one string, so both fit the same table column. The tables rely
// on a refusal having some text, because an empty string is read as a valid plan.
std::string parse_error(const Json& value) {
    auto parsed = plan_parse(value);
    return parsed ? std::string() : parsed.error();
}

// The text is parsed before the function under test is called, so a row has to be well-formed
// JSON: a typo throws here and does not count as a refusal. Malformed text is tested through
// plan_list_entry, which takes the raw file.
void expect_cases(const std::vector<ParseCase>& cases) {
    for (const ParseCase& test : cases)
        EXPECT_EQ(parse_error(Json::parse(test.text)), test.error) << test.text;
}

// Builds a JSON array of equal, valid tiles, so that only their number can cause a refusal. A
// count of 2 gives [{"project": "p"},{"project": "p"}], and 0 gives [].
std::string tiles_json(std::size_t count) {
    std::string tiles;
    // The comma goes in front of each tile but the first, because JSON allows no trailing comma.
    for (std::size_t i = 0; i < count; ++i)
        tiles += std::string(i == 0 ? "" : ",") + R"({"project": "p"})";
    return "[" + tiles + "]";
}

// Goes through Json and dump, not string pasting, so quotes or backslashes in the name are
// escaped. The name has to be UTF-8, since dump throws on other bytes. It returns text because the
// listing tests need a file's content.
std::string named(const std::string& name) {
    return Json{{"name", name}, {"tiles", Json::array({Json{{"project", "p"}}})}}.dump();
}

// Many rows break two rules at once, and the expected sentence shows which check runs first: keys,
// then apiVersion, name, workspace, columns, and the tiles last. For example, an empty name
// together with workspace 3 is refused for the name. Reordering the checks in the parser makes
// these rows fail even if each check still works.
TEST(PlanParse, DocumentRefusalsInCheckOrder) {
    // The refusal lists the allowed keys in this order, so adding or moving a key in the parser
    // means changing this text too.
    const std::string plan_keys = "apiVersion, name, workspace, columns, tiles";
    expect_cases({
        {R"({"name": "x", "tiles": [{"project": "p"}]})", ""},
        {R"([{"name": "x"}])", "a plan file has to be a JSON object"},
        {R"("x")", "a plan file has to be a JSON object"},
        // The key pass comes before anything else is looked at, and keys are compared exactly.
        {R"({"name": "x", "tiles": [], "Tiles": 1})",
         "\"Tiles\" is not something a plan can say. It can say: " + plan_keys},
        {R"({"tiles": 5, "apiVersion": "1", "extra": 1})",
         "\"extra\" is not something a plan can say. It can say: " + plan_keys},
        {R"({"apiVersion": "1", "name": ""})", "apiVersion has to be a number"},
        {R"({"name": "", "workspace": 3})", "a plan needs a name"},
        {R"({"name": " \t\u3000 ", "tiles": [{"project": "p"}]})", "a plan needs a name"},
        {R"({"name": 5, "tiles": [{"project": "p"}]})", "a plan needs a name"},
        {R"({"name": "x", "workspace": null, "tiles": 3})", "workspace has to be the name to give the new workspace"},
        {R"({"name": "x", "workspace": "", "tiles": [{"project": "p"}]})", ""},
        {R"({"name": "x", "columns": "2", "tiles": 3})", "columns has to be a whole number from 1 to 4"},
        {R"({"name": "x"})", "a plan needs a list of tiles"},
        {R"({"name": "x", "tiles": {"project": "p"}})", "a plan needs a list of tiles"},
        {R"({"name": "x", "tiles": []})", "a plan with no tiles would open nothing"},
        {R"({"name": "x", "tiles": [{"project": "p"}, 7, {"url": 1}]})", "tile 2 is not an object"},
    });
}

// The value has to be stored as a signed 64-bit integer. 9223372036854775807 is still read and
// refused as too new, while one more no longer fits and is refused as not a number. 1.0 and 1e0
// equal one but parse as floating point. There is no lower bound, so -3 passes.
TEST(PlanParse, ApiVersionIsAnIntegerNoNewerThanOne) {
    // The version is pasted in as raw text in front of this tail, so its spelling reaches the JSON
    // parser: 1, 1.0 and "1" stay three different inputs.
    const std::string tail = R"(, "name": "x", "tiles": [{"project": "p"}]})";
    const std::pair<const char*, const char*> cases[] = {
        {"1", ""},
        {"0", ""},
        {"-3", ""},
        {"-9223372036854775808", ""},
        {"2", "this plan was written by a newer Corvanta (apiVersion 2; this one reads 1)"},
        {"9223372036854775807",
         "this plan was written by a newer Corvanta (apiVersion 9223372036854775807; this one reads 1)"},
        {"9223372036854775808", "apiVersion has to be a number"},
        {"1.0", "apiVersion has to be a number"},
        {"1e0", "apiVersion has to be a number"},
        {"\"1\"", "apiVersion has to be a number"},
        {"null", "apiVersion has to be a number"},
        {"true", "apiVersion has to be a number"},
    };
    for (const auto& [version, error] : cases)
        EXPECT_EQ(parse_error(Json::parse(std::string(R"({"apiVersion": )") + version + tail)), error) << version;
}

// Takes both ends of the range and their neighbours: 1 and 4 pass, 0 and 5 do not. 2.0 is refused
// because it is stored as floating point. A null is not the same as leaving the key out, which
// other tests here show to be valid.
TEST(PlanParse, ColumnsFromOneToFour) {
    const std::pair<const char*, bool> cases[] = {
        {"0", false}, {"1", true}, {"4", true}, {"5", false}, {"-1", false},
        {"2.5", false}, {"2.0", false}, {"\"2\"", false}, {"null", false},
    };
    for (const auto& [columns, valid] : cases) {
        const Json plan = Json::parse(std::string(R"({"name": "x", "columns": )") + columns +
                                      R"(, "tiles": [{"project": "p"}]})");
        EXPECT_EQ(parse_error(plan), valid ? "" : "columns has to be a whole number from 1 to 4") << columns;
    }
}

TEST(PlanParse, TileCapAndNameLengthInCharacters) {
    // The smallest and the largest accepted counts. The check after the loop uses 13, the first
    // count refused, whose sentence also names the count found.
    for (std::size_t count : {1u, 12u})
        EXPECT_EQ(parse_error(Json::parse(R"({"name": "x", "tiles": )" + tiles_json(count) + "}")), "") << count;
    EXPECT_EQ(parse_error(Json::parse(R"({"name": "x", "tiles": )" + tiles_json(13) + "}")),
              "a plan is capped at 12 tiles; this one has 13");

    // Sixty of these make 120 bytes, so a limit counted in bytes would refuse the name. One more
    // "x" gives 61 characters and has to fail.
    std::string sixty_wide;
    for (int i = 0; i < 60; ++i)
        sixty_wide += "\u00e9";  // two bytes each: the limit counts characters
    // The third name would be back at 60 characters after trimming. It is refused, so the trimming
    // that finds a blank name must not carry over to the length check.
    const std::pair<std::string, bool> names[] = {
        {std::string(60, 'a'), true},
        {std::string(61, 'a'), false},
        {" " + std::string(60, 'a'), false},  // counted untrimmed
        {sixty_wide, true},
        {sixty_wide + "x", false},
    };
    for (const auto& [name, valid] : names)
        EXPECT_EQ(parse_error(Json::parse(named(name))), valid ? "" : "that name is longer than 60 characters")
            << name;
}

// Keys and their value types are checked first in the tile's own order, then the project, then the
// mode, then what a file or browser tile may not carry. An empty mode on a file tile is therefore
// refused for its mode, not for needing a shell. With account before command on a file tile the
// answer names command, so the shell keys are tried in a fixed order. An empty branch still counts
// as given.
TEST(PlanTileParse, RefusalsInCheckOrder) {
    const std::string tile_keys = "project, branch, prompt, title, command, account, mode, doc, url";
    const std::pair<std::string, std::string> cases[] = {
        {R"({"project": "p", "branch": "b", "prompt": "go", "title": "t", "command": "c", "account": "a",
             "mode": "armed"})", ""},
        {R"({"project": "p", "doc": "notes.md", "title": "Notes"})", ""},
        {R"({"project": "p", "url": "https://example.org", "title": "Site"})", ""},
        {R"(["p"])", "tile 1 is not an object"},
        {R"({"project": "p", "Project": "q"})",
         "tile 1: \"Project\" is not something a tile can say. It can say: " + tile_keys},
        // Keys are checked one by one in the tile's order: a bad value before a bad key wins.
        {R"({"prompt": 3, "bogus": 1})", "tile 1: prompt has to be text"},
        {R"({"project": "p", "title": null})", "tile 1: title has to be text"},
        {R"({"title": "t"})", "tile 1 does not say which project it is for"},
        {R"({"project": "  ", "doc": "a.md"})", "tile 1 does not say which project it is for"},
        {R"({"project": "p", "mode": "Fired"})", "tile 1: mode is \"Fired\", and the only modes are fired and armed"},
        {R"({"project": "p", "mode": "", "doc": "a.md"})",
         "tile 1: mode is \"\", and the only modes are fired and armed"},
        {R"({"project": "p", "doc": "a.md", "branch": ""})", "tile 1 shows a file, so it has no shell to take branch"},
        {R"({"project": "p", "account": "a", "command": "c", "doc": "a.md"})",
         "tile 1 shows a file, so it has no shell to take command"},
        {R"({"project": "p", "doc": "a.md", "url": "x"})",
         "tile 1 says both a file and an address, and it can show one of them"},
        {R"({"project": "p", "url": "x", "mode": "fired", "prompt": "go"})",
         "tile 1 is a browser, so it has no shell to take prompt"},
    };
    for (const auto& [tile, error] : cases) {
        // The second argument is the position printed in the sentence, already counted from 1.
        auto parsed = plan_tile_parse(Json::parse(tile), 1);
        EXPECT_EQ(parsed ? std::string() : parsed.error(), error) << tile;
    }
    // The position counts from 1 and reaches the sentence through plan_parse.
    EXPECT_EQ(parse_error(Json::parse(R"({"name": "x", "tiles": [{"project": "p"}, {"project": "p"},
                                          {"project": "p", "url": "u", "account": "a"}]})")),
              "tile 3 is a browser, so it has no shell to take account");
}

// The scan works on the raw document and does not need a valid plan: the string among the tiles
// and the numeric prompt are skipped. The project and command fields give no names. Names keep
// their case, so ticket and Ticket are two entries.
TEST(PlanFields, NamesInOrderOfFirstUseWithoutRepeats) {
    const Json plan = Json::parse(R"({"name": "x", "tiles": [
        {"project": "{{project}}", "command": "{{cmd}}", "url": "https://x/{{url}}", "title": "{{ticket}}",
         "prompt": "Fix {{ ticket }} on {{branch}}"},
        "not a tile",
        {"project": "p", "prompt": 5, "branch": "{{Ticket}}/{{branch}}", "title": "{{ a-b_9 }}"}
    ]})");
    // The order follows a fixed order of fields, not the order of keys in the tile. The first tile
    // writes its url before its prompt, yet ticket and branch come before url. In the last tile
    // the title's a-b_9 comes before Ticket from the branch, although the branch is written first.
    EXPECT_EQ(plan_fields(plan), (std::vector<std::string>{"ticket", "branch", "url", "a-b_9", "Ticket"}));

    // When tiles is an object, or the document itself is a list, the answer is an empty list of
    // names and not an error.
    EXPECT_TRUE(plan_fields(Json::parse(R"({"tiles": {"prompt": "{{x}}"}})")).empty());
    EXPECT_TRUE(plan_fields(Json::parse(R"([{"prompt": "{{x}}"}])")).empty());
}

// A candidate is the text between "{{" and the next "}}". It is trimmed and then has to be a plain
// name; if it is not, nothing is added and the scan goes on behind it. An opening without its
// closing pair adds nothing, but names found earlier stay.
TEST(PlanFields, CandidatesThatAreNotNames) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"{{two words}} {{}} {{   }} {{a.b}}", {}},
        {"{{x", {}},
        {"{{x}", {}},
        {"{{a}} then {{b", {"a"}},
        {"{{a}b}} {{c}}", {"c"}},              // one "}" is collected: "a}b" is no name, and scanning goes on
        {"{{{a}}", {}},                        // the third "{" belongs to the candidate
        {"{{a}}}", {"a"}},
        {"{{ \u3000x\u00a0}}", {"x"}},          // Unicode white space is trimmed
        {"{{\u00e9}} {{b}}", {"b"}},
        {"é{{x}}", {"x"}},
        {"{{x}}{{y}}{{x}}", {"x", "y"}},
    };
    for (const auto& [prompt, names] : cases) {
        const Json plan{{"tiles", Json::array({Json{{"prompt", prompt}}})}};
        EXPECT_EQ(plan_fields(plan), names) << prompt;
    }
    // Forty characters is the longest name accepted. The second candidate has 41 and is dropped
    // without an error.
    const std::string forty(40, 'n');
    const Json lengths{{"tiles", Json::array({Json{{"title", "{{" + forty + "}} {{" + forty + "n}}"}}})}};
    EXPECT_EQ(plan_fields(lengths), std::vector<std::string>{forty});
}

// The last dot needs something in front of it, so ".json" has no extension while "..json" has the
// stem "." and is listed. The comparison is case-sensitive.
TEST(PlanFileListed, ExtensionExactlyJsonAfterTheLastDot) {
    for (const char* name : {"a.json", "my.plan.json", "..json", "x.y.json"})
        EXPECT_TRUE(plan_file_listed(name)) << name;
    // The last name ends in .json but holds a byte that is not UTF-8, and that alone keeps it out
    // of the list.
    for (const char* name : {".json", "X.JSON", "a.Json", "a.json.bak", "a.json.", "json", "a.jsonl", "..", ".",
                             "\xff.json"})
        EXPECT_FALSE(plan_file_listed(name)) << name;
}

TEST(PlanListEntry, ReadableAndBrokenFiles) {
    const std::string text = R"({"name": "Nightly", "tiles": [{"project": "p", "prompt": "{{ticket}}"}],
                                 "apiVersion": 1})";
    const Json entry = plan_list_entry("n.json", text);
    // Both sides are compared as dumped text, so the order of the keys is part of the check. The
    // tiles value is a count, while plan holds the whole document as it was read.
    EXPECT_EQ(entry.dump(), Json({{"file", "n.json"}, {"name", "Nightly"}, {"tiles", 1},
                                  {"fields", Json::array({"ticket"})}, {"plan", Json::parse(text)}})
                                .dump());

    // A broken file still gets an entry, but one with only the file name and the error.
    EXPECT_EQ(plan_list_entry("x.json", "[1]").dump(),
              Json({{"file", "x.json"}, {"error", "a plan file has to be a JSON object"}}).dump());
    // Only the start of the sentence is fixed, because the rest is the JSON library's own wording.
    // The library's "[json.exception" tag has to be cut from it before it reaches the user.
    const std::string broken = plan_list_entry("b.json", "{\"name\": ").value("error", "");
    EXPECT_TRUE(broken.starts_with("is not valid JSON: ")) << broken;
    EXPECT_EQ(broken.find("[json.exception"), std::string::npos) << broken;
    // An empty file counts as broken JSON, not as an empty plan.
    EXPECT_TRUE(plan_list_entry("e.json", "").value("error", "").starts_with("is not valid JSON: "));
    // The plan itself is valid here; the second object behind it makes the file invalid, since the
    // whole text has to be one document.
    EXPECT_TRUE(plan_list_entry("t.json", named("x") + " {}").value("error", "").starts_with("is not valid JSON: "));

    // Nested past the limit is refused before the parser sees it.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The brackets balance, so the text is well-formed JSON and its depth is the only reason for a
    // refusal.
    EXPECT_EQ(plan_list_entry("d.json", deep).value("error", ""), "is not valid JSON: it is nested deeper than 256 levels");

    // Apart from the byte 0xFF the text is well formed. It is reported as unreadable and not as
    // broken JSON, which keeps encoding errors apart from syntax errors.
    EXPECT_EQ(plan_list_entry("u.json", "{\"name\": \"\xff\"}").value("error", ""),
              "could not be read: the file is not UTF-8 text");
    EXPECT_EQ(plan_list_unreadable("p.json", "Permission denied (os error 13)").dump(),
              Json({{"file", "p.json"}, {"error", "could not be read: Permission denied (os error 13)"}}).dump());
}

// The sort key is the plan's name, or the file name for an error entry, in lower case and compared
// by bytes.
TEST(PlanListSort, ByNameOrFileNameInLowerCaseStable) {
    // The numbered file names record the order of input, so entries with equal names show whether
    // the sort kept it.
    const auto plan = [](const char* file, const char* name) {
        return plan_list_entry(file, named(name));
    };
    std::vector<Json> entries = {
        plan("1.json", "beta"),
        plan("2.json", "Alpha"),
        plan_list_entry("aardvark.json", "nope"),
        plan("3.json", "ALPHA"),
        plan("4.json", "alphabet"),
        plan("5.json", "\u00c9clair"),  // lower-cased to "é", whose bytes sort after every ASCII letter
        plan("6.json", "zulu"),
        plan_list_entry("Alpha.json", "[]"),  // an error entry sorts by its file name
    };
    plan_list_sort(entries);
    std::vector<std::string> files;
    for (const Json& entry : entries)
        files.push_back(entry["file"]);
    // Alpha and ALPHA share the key "alpha", so 2.json stays ahead of 3.json. The broken
    // Alpha.json has the key "alpha.json": longer than "alpha", and before "alphabet" because "."
    // sorts before "b".
    EXPECT_EQ(files, (std::vector<std::string>{"aardvark.json", "2.json", "3.json", "Alpha.json", "4.json", "1.json",
                                               "6.json", "5.json"}));
}

}  // namespace plans_test
}  // namespace
