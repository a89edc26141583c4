// Saving plans: the request's checks in order, the file's exact text, the names the page may
// give, and when a save may replace the file of another plan.
#include <gtest/gtest.h>

#include <string>

#include "core/plans/save.hpp"

using namespace corvanta::core;

namespace {
namespace save_test {

// Tests the steps of saving a plan one by one: checking the request and making a file name from
// the plan's name, writing the text, judging file names given by the page, and deciding whether an
// existing file may be replaced. request_outcome folds the file name and the refusal into one
// string, so both fit one table column. No test touches the disk; contents and names are passed in
// as strings.
std::string request_outcome(const std::string& payload) {
    auto request = plan_save_request(Json::parse(payload));
    return request ? request->file : request.error();
}

TEST(PlanSave, RequestChecksAndFileNames) {
    // Letters are lower-cased, each run of other characters becomes one dash, and dashes at the
    // ends go: "Ünïcode" loses its first letter and gives n-code. CON gets a suffix because
    // Windows reserves it as a device name. The name made from 60 letters is cut to 48, but a
    // leading space makes 61 characters and is refused before any cutting. A "from" that is not
    // text is ignored, not refused.
    const struct {
        std::string payload;
        std::string answer;  // the file name, or the refusal
    } cases[] = {
        {R"({"plan": {"name": "Nightly build: API 2", "tiles": [{"project": "p"}]}})", "nightly-build-api-2.json"},
        {R"({"plan": {"name": "\u00dcn\u00efcode", "tiles": [{"project": "p"}]}})", "n-code.json"},
        {R"({"plan": {"name": "CON", "tiles": [{"project": "p"}]}})", "con-plan.json"},
        {R"({"plan": {"name": "  ---  ", "tiles": [{"project": "p"}]}})",
         "that name has no letters or numbers in it to make a file name from"},
        {"{\"plan\": {\"name\": \"" + std::string(60, 'a') + "\", \"tiles\": [{\"project\": \"p\"}]}}",
         std::string(48, 'a') + ".json"},
        {"{\"plan\": {\"name\": \" " + std::string(60, 'a') + "\", \"tiles\": [{\"project\": \"p\"}]}}",
         "that name is longer than 60 characters"},
        {R"({"plan": {"name": "x", "tiles": [{"project": "p"}], "apiVersion": 2}})",
         "this plan was written by a newer Corvanta (apiVersion 2; this one reads 1)"},
        {R"({"plan": {"name": "x", "tiles": [{"project": "p"}], "apiVersion": 1.0}})", "apiVersion has to be a number"},
        {R"({"plan": {"name": "x", "tiles": [{"project": "p"}]}, "from": 5})", "x.json"},
        {R"({"plan": null})", "a plan file has to be a JSON object"},
        {R"({"plan": [1]})", "a plan file has to be a JSON object"},
        {R"({"from": "x.json"})", "there is no plan in that request"},
        {R"({"Plan": {}})", "there is no plan in that request"},
        {R"([{"plan": {}}])", "there is no plan in that request"},
        {R"("plan")", "there is no plan in that request"},
        {R"(null)", "there is no plan in that request"},
        {R"(12)", "there is no plan in that request"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(request_outcome(test.payload), test.answer) << test.payload;

    auto from = plan_save_request(Json::parse(R"({"plan": {"name": "x", "tiles": [{"project": "p"}]}, "from": "a.json"})"));
    // Has to stop the test on failure, because the next line reads through the result.
    ASSERT_TRUE(from);
    EXPECT_EQ(from->from, "a.json");
}

TEST(PlanSave, TextKeepsKeyOrderAndSetsApiVersion) {
    // A missing apiVersion is added at the end, while an existing one is overwritten where it
    // stands: -3 becomes 1 and stays the second key. Non-ASCII text is written as UTF-8 bytes, not
    // as an escape. The text is indented by two spaces and ends with a line break.
    const struct {
        std::string plan;
        std::string text;
    } cases[] = {
        {R"({"tiles": [{"title": "T", "project": "p"}], "name": "x"})",
         "{\n  \"tiles\": [\n    {\n      \"title\": \"T\",\n      \"project\": \"p\"\n    }\n  ],\n"
         "  \"name\": \"x\",\n  \"apiVersion\": 1\n}\n"},
        {R"({"name": "x", "apiVersion": -3, "columns": 2, "tiles": [{"project": "\u00e9"}]})",
         "{\n  \"name\": \"x\",\n  \"apiVersion\": 1,\n  \"columns\": 2,\n  \"tiles\": [\n    {\n"
         "      \"project\": \"\xC3\xA9\"\n    }\n  ]\n}\n"},
    };
    for (const auto& test : cases) {
        auto text = plan_save_text(Json::parse(test.plan));
        ASSERT_TRUE(text) << text.error();
        EXPECT_EQ(*text, test.text);
    }
}

TEST(PlanSave, FileNamesThePageMayGive) {
    // Two dots in a row are refused anywhere, even in "a..b.json", and so are both separators and
    // the colon, on every platform. The row with a zero byte passes its length of 8, since a plain
    // literal would end after "a".
    const struct {
        std::string file;
        bool valid;
    } cases[] = {
        {"a.json", true},
        {"nightly-build.json", true},
        {"x.json", true},
        {".json", true},  // five characters: a name, though no listed file has it
        {"..json", false},
        {"a..b.json", false},
        {"a/b.json", false},
        {"/x.json", false},
        {"a\\b.json", false},
        {"c:x.json", false},
        {"x.JSON", false},
        {"plan.txt", false},
        {"x.json.bak", false},
        {"", false},
        {std::string("a\0b.json", 8), false},
    };
    for (const auto& test : cases)
        EXPECT_EQ(plan_file_name_valid(test.file), test.valid) << test.file;

    EXPECT_EQ(plan_file_refusal("a/b.json"), "\"a/b.json\" is not the name of a plan file");
    // Case is ignored, but nothing is trimmed: the trailing space in the next line makes it a
    // different file.
    EXPECT_TRUE(plan_from_same("NIGHTLY.json", "nightly.json"));
    EXPECT_FALSE(plan_from_same("nightly.json ", "nightly.json"));
    EXPECT_FALSE(plan_from_same("old-name.json", "nightly.json"));
}

TEST(PlanSave, ReplacesOnlyItsOwnPlan) {
    // "Nightly!" and "Nightly" both make the file nightly.json, because punctuation drops out of
    // the file name. That collision is what the check has to catch.
    const std::string other = R"({"name": "Nightly!", "tiles": [{"project": "p"}]})";
    const std::string refusal =
        "that name makes the file nightly.json of the plan \"Nightly!\" \u2014 name this one differently";
    // A save may replace the file when the name in it is exactly the same, or when "from" names
    // this file in any case, which lets a plan be renamed in place. Content that does not parse as
    // a valid plan, including an empty file, does not block the save.
    const struct {
        std::string existing;
        std::string name;
        std::optional<std::string> from;
        std::string error;  // empty: the file may be replaced
    } cases[] = {
        {other, "Nightly", std::nullopt, refusal},
        {other, "nightly!", std::nullopt, refusal},  // names compare exactly
        {other, "Nightly!", std::nullopt, ""},
        {other, "Nightly", "nightly.json", ""},
        {other, "Nightly", "NIGHTLY.JSON", ""},
        {other, "Nightly", "older.json", refusal},
        {"{not json", "Nightly", std::nullopt, ""},
        {R"({"name": "Nightly!", "tiles": []})", "Nightly", std::nullopt, ""},  // not a valid plan
        {"[1]", "Nightly", std::nullopt, ""},
        {"\xFF\xFE", "Nightly", std::nullopt, ""},
        {"", "Nightly", std::nullopt, ""},
        {std::string(100000, '['), "Nightly", std::nullopt, ""},
    };
    for (const auto& test : cases) {
        auto checked = plan_replace_check("nightly.json", test.existing, test.name, test.from);
        // Only the first 40 characters are printed, which keeps the row of 100000 brackets out of
        // the failure message.
        EXPECT_EQ(checked ? std::string() : checked.error(), test.error) << test.existing.substr(0, 40) << test.name;
    }
}

}  // namespace save_test
}  // namespace
