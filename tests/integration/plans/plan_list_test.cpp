// The plan list on a real plans folder under a temporary application-data folder: which entries
// are listed, what broken files say, and the order the page gets them in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/commands/plans.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using core::Json;
using test::EnvOverride;
using test::TempFolder;

namespace {
namespace plan_list_test {

namespace fs = std::filesystem;

// The single tile and its {{ticket}} placeholder are what a listing reports as tiles 1 and fields
// ["ticket"].
std::string plan_text(const std::string& name) {
    return Json{{"name", name}, {"tiles", Json::array({Json{{"project", "p"}, {"prompt", "{{ticket}}"}}})}}.dump();
}

// Keeps the order of the answer, so one comparison checks both which files are listed and how they
// are sorted.
std::vector<std::string> files_of(const Json& answer) {
    std::vector<std::string> files;
    for (const Json& entry : answer["plans"])
        files.push_back(entry["file"]);
    return files;
}

class PlanListTest : public ::testing::Test {
protected:
    // Has to stay the first member: the two below are initialised from it, and they are destroyed
    // before it.
    TempFolder temp;
    EnvOverride appdata{"APPDATA", temp.path().c_str()};
    fs::path folder = temp / "Corvanta" / "plans";
};

TEST_F(PlanListTest, NoFolderListsNothingAndNamesTheFolder) {
    const Json answer = app::plan_list();
    // Comparing the dumped text also pins the order of the keys, which comparing single values
    // would miss.
    EXPECT_EQ(answer.dump(), Json({{"plans", Json::array()}, {"folder", folder.string()}}).dump());
    EXPECT_FALSE(fs::exists(folder)) << "listing never creates the folder";
}

TEST_F(PlanListTest, EntriesSortedByPlanNameOrFileName) {
    test::file_write(folder / "b.json", plan_text("alpha"));
    test::file_write(folder / "a.json", plan_text("beta"));
    test::file_write(folder / "am.json", "this is not JSON");
    test::file_write(folder / "x.json", "[1]");
    // The byte 0xFF can't occur in UTF-8, so this file fails as text, with another message than
    // the broken JSON of am.json.
    test::file_write(folder / "u.json", "{\"name\": \"\xff\"}");

    const Json answer = app::plan_list();
    EXPECT_EQ(answer["folder"], folder.string());
    // A readable plan sorts by its name, any other entry by its file name: alpha (b.json),
    // am.json, beta (a.json), u.json, x.json. Sorting by file name alone would put a.json first.
    EXPECT_EQ(files_of(answer), (std::vector<std::string>{"b.json", "am.json", "a.json", "u.json", "x.json"}));

    const Json& plans = answer["plans"];
    EXPECT_EQ(plans[0].dump(), Json({{"file", "b.json"}, {"name", "alpha"}, {"tiles", 1},
                                     {"fields", Json::array({"ticket"})}, {"plan", Json::parse(plan_text("alpha"))}})
                                   .dump());
    // A broken file's entry holds only file and error, with no name, tiles, fields or plan.
    EXPECT_EQ(plans[1].size(), 2u);
    EXPECT_TRUE(plans[1]["error"].get<std::string>().starts_with("is not valid JSON: ")) << plans[1];
    EXPECT_EQ(plans[3]["error"], "could not be read: the file is not UTF-8 text");
    EXPECT_EQ(plans[4].dump(), Json({{"file", "x.json"}, {"error", "a plan file has to be a JSON object"}}).dump());
}

TEST_F(PlanListTest, OnlyFilesWithTheLowerCaseExtensionAfterFollowingLinks) {
    test::file_write(folder / "plan.json", plan_text("kept"));
    test::file_write(folder / "X.JSON", plan_text("capitals"));
    test::file_write(folder / ".json", plan_text("only an extension"));
    test::file_write(folder / "notes.txt", plan_text("text"));
    // A folder with a fitting name is neither listed nor searched, so inner.json has to stay out
    // as well.
    fs::create_directories(folder / "x.json");
    test::file_write(folder / "x.json" / "inner.json", plan_text("inside"));
    test::file_write(temp / "elsewhere.json", plan_text("linked"));
    // A link counts as what it leads to: this one reaches a regular file and is listed under the
    // link's own name, while the plan name "linked" comes from the target. The next two lead to
    // nothing and to a folder, and are left out.
    fs::create_symlink(temp / "elsewhere.json", folder / "link.json");
    fs::create_symlink(temp / "missing.json", folder / "dangling.json");
    fs::create_directory_symlink(folder / "x.json", folder / "folder-link.json");

    const Json answer = app::plan_list();
    EXPECT_EQ(files_of(answer), (std::vector<std::string>{"plan.json", "link.json"}));
    EXPECT_EQ(answer["plans"][1]["name"], "linked");
}

TEST_F(PlanListTest, UnlistableFolderListsNothing) {
    // The path exists but is no folder, and the answer is the same as for a missing one, with no
    // error.
    test::file_write(folder, "a file where the folder should be");
    EXPECT_EQ(app::plan_list().dump(), Json({{"plans", Json::array()}, {"folder", folder.string()}}).dump());
}

}  // namespace plan_list_test
}  // namespace
