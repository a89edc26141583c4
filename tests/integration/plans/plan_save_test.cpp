// Saving and deleting plan files in a real plans folder: the file's text and mode, replacing and
// renaming, the refusal to overwrite another plan, and failures that leave the folder as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/plans/plans.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using core::Json;
using test::TempFolder;

namespace {
namespace plan_save_test {

namespace fs = std::filesystem;

Json plan(const std::string& name, const std::string& project = "p") {
    return Json{{"name", name}, {"tiles", Json::array({Json{{"project", project}}})}};
}

Json payload(const Json& plan_document, std::optional<std::string> from = std::nullopt) {
    Json made{{"plan", plan_document}};
    if (from)
        made["from"] = *from;
    return made;
}

Json saved(const std::string& file) { return Json{{"ok", true}, {"file", file}}; }

Json refused(const std::string& error) { return Json{{"ok", false}, {"error", error}}; }

class PlanSaveTest : public ::testing::Test {
protected:
    TempFolder temp;
    fs::path folder = temp / "Corvanta" / "plans";

    Json save(const Json& body) { return host::plan_save(folder, body); }
    std::string project_in(const std::string& file) {
        return Json::parse(*test::file_text(folder / file))["tiles"][0]["project"];
    }
};

TEST_F(PlanSaveTest, FirstSaveMakesTheFolderAndWritesTheDocument) {
    Json document = plan("Nightly build: API 2");
    document["columns"] = 2;
    EXPECT_EQ(save(payload(document)), saved("nightly-build-api-2.json"));
    EXPECT_EQ(test::folder_names(folder), std::vector<std::string>{"nightly-build-api-2.json"});
    EXPECT_EQ(test::file_text(folder / "nightly-build-api-2.json"),
              "{\n  \"name\": \"Nightly build: API 2\",\n  \"tiles\": [\n    {\n      \"project\": \"p\"\n    }\n  ],\n"
              "  \"columns\": 2,\n  \"apiVersion\": 1\n}\n");
    EXPECT_EQ(test::file_mode(folder / "nightly-build-api-2.json"), 0600u);

    // The list reads back what was saved, apiVersion included.
    const auto entries = host::plan_entries_read(folder);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["plan"]["apiVersion"], 1);
}

TEST_F(PlanSaveTest, ReplacingRenamingAndTheOtherPlansFile) {
    ASSERT_EQ(save(payload(plan("Nightly!", "first"))), saved("nightly.json"));
    // The same name again replaces.
    ASSERT_EQ(save(payload(plan("Nightly!", "second"))), saved("nightly.json"));
    EXPECT_EQ(project_in("nightly.json"), "second");

    // Another name with the same stem would erase that plan: refused, the file untouched.
    const std::string taken =
        "that name makes the file nightly.json of the plan \"Nightly!\" \u2014 name this one differently";
    EXPECT_EQ(save(payload(plan("Nightly", "third"))), refused(taken));
    EXPECT_EQ(save(payload(plan("Nightly", "third"), "other.json")), refused(taken));
    EXPECT_EQ(project_in("nightly.json"), "second");

    // Renamed in the composer from that same file (any letter case): it replaces its own file.
    EXPECT_EQ(save(payload(plan("Nightly", "fourth"), "NIGHTLY.json")), saved("nightly.json"));
    EXPECT_EQ(project_in("nightly.json"), "fourth");
    EXPECT_EQ(test::folder_names(folder), std::vector<std::string>{"nightly.json"});

    // A rename to a new file removes the old one, after the new one is written.
    EXPECT_EQ(save(payload(plan("Weekly", "fifth"), "nightly.json")), saved("weekly.json"));
    EXPECT_EQ(test::folder_names(folder), std::vector<std::string>{"weekly.json"});

    // A "from" that is no plan file name is ignored: nothing outside the folder is touched.
    test::file_write(folder.parent_path() / "x.json", "outside");
    for (const char* from : {"../x.json", "gone.json", "", "x.txt"})
        EXPECT_EQ(save(payload(plan("Weekly", "sixth"), std::string(from))), saved("weekly.json")) << from;
    EXPECT_EQ(test::file_text(folder.parent_path() / "x.json"), "outside");
    EXPECT_EQ(test::folder_names(folder), std::vector<std::string>{"weekly.json"});
}

TEST_F(PlanSaveTest, FilesThatHoldNoPlanAreReplaced) {
    for (const char* broken : {"{not json", "[1]", "{\"name\": \"Other\", \"tiles\": []}", "\xff\xfe", ""}) {
        test::file_write(folder / "daily.json", broken);
        EXPECT_EQ(save(payload(plan("Daily"))), saved("daily.json")) << broken;
        EXPECT_EQ(Json::parse(*test::file_text(folder / "daily.json"))["name"], "Daily");
    }
}

TEST_F(PlanSaveTest, RefusalsAndFailedWritesLeaveTheFolderAsItWas) {
    EXPECT_EQ(save(Json::array()), refused("there is no plan in that request"));
    EXPECT_EQ(save(payload(plan("  ---  "))), refused("that name has no letters or numbers in it to make a file name from"));
    EXPECT_FALSE(fs::exists(folder)) << "a refused save makes no folder";

    // A folder in the target's place: the rename fails and the temporary file goes.
    test::file_write(folder / "busy.json" / "inside", "x");
    const Json answer = save(payload(plan("Busy")));
    EXPECT_EQ(answer["ok"], false);
    EXPECT_TRUE(answer["error"].get<std::string>().starts_with("could not write " + (folder / "busy.json").string() + ": "))
        << answer.dump();
    EXPECT_EQ(test::folder_names(folder), std::vector<std::string>{"busy.json"});

    // A file where the folder should be.
    TempFolder other;
    test::file_write(other / "plans", "a file");
    const Json blocked = host::plan_save(other / "plans" / "more", payload(plan("Any")));
    EXPECT_EQ(blocked, refused("could not make " + (other / "plans" / "more").string() + ": Not a directory (os error 20)"));
}

TEST_F(PlanSaveTest, ListOrderAfterSaves) {
    ASSERT_EQ(save(payload(plan("beta")))["ok"], true);
    ASSERT_EQ(save(payload(plan("Alpha")))["ok"], true);
    test::file_write(folder / "aardvark.json", "{");
    std::vector<std::string> order;
    for (const Json& entry : host::plan_entries_read(folder))
        order.push_back(entry["file"]);
    EXPECT_EQ(order, (std::vector<std::string>{"aardvark.json", "alpha.json", "beta.json"}));
}

TEST_F(PlanSaveTest, Delete) {
    ASSERT_EQ(save(payload(plan("Gone soon")))["ok"], true);
    EXPECT_EQ(host::plan_delete(folder, "gone-soon.json"), Json({{"ok", true}}));
    EXPECT_FALSE(fs::exists(folder / "gone-soon.json"));
    EXPECT_EQ(host::plan_delete(folder, "gone-soon.json"), Json({{"ok", true}})) << "already gone counts as deleted";

    test::file_write(folder.parent_path() / "b.json", "outside");
    for (const std::string& file : std::vector<std::string>{"a/b.json", "../b.json", "..json", "plan.txt", "x.JSON", "c:b.json", "a\\b.json",
                                   std::string("b.json\0.json", 12)}) {
        const Json answer = host::plan_delete(folder, file);
        EXPECT_EQ(answer["ok"], false) << file;
        EXPECT_EQ(answer["error"], "\"" + file + "\" is not the name of a plan file") << file;
    }
    EXPECT_TRUE(fs::exists(folder.parent_path() / "b.json"));

    test::file_write(folder / "held.json" / "inside", "x");
    const Json held = host::plan_delete(folder, "held.json");
    EXPECT_EQ(held["ok"], false);
    EXPECT_TRUE(held["error"].get<std::string>().starts_with("could not delete held.json: ")) << held.dump();
}

}  // namespace plan_save_test
}  // namespace
