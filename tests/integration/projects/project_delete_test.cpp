// project_delete on real folders and real git: what the first call tells, the Trash the forced call
// uses, and a Trash that cannot take the folder.
#include "tests/integration/projects/project_change_support.hpp"

namespace corvanta {
namespace {
namespace project_delete_test {

namespace fs = std::filesystem;
using core::Json;

// Deleting takes two steps: a call without force set to true only answers the reason confirm with
// the state of the repository, and a forced call moves the folder to the Trash and clears its
// paths from the settings. The tests drive both through the inherited remove, then read the disk,
// the Trash and the settings store. The Trash lies in the fixture's own data folder, so its files
// and info entries can be read directly, and one test blocks it with a plain file.
class ProjectDeleteTest : public test::ProjectChangeTest {};

TEST_F(ProjectDeleteTest, TheFirstCallCountsChangedFilesAndCommitsOnNoRemote) {
    const fs::path project = repo("Work/proj");
    origin_for(project);
    test::file_write(project / "later.txt", "1");
    git(project, {"add", "later.txt"});
    // Committed after the remote was set up and not pushed, so this commit exists only locally.
    git(project, {"commit", "-q", "-m", "not pushed"});
    test::file_write(project / "README.md", "changed\n");
    test::file_write(project / "new" / "a.txt", "a");
    test::file_write(project / "new" / "b.txt", "b");

    const Json asked = remove(Json{{"path", project.string()}});
    EXPECT_EQ(asked["ok"], false);
    EXPECT_EQ(asked["reason"], "confirm");
    EXPECT_EQ(asked["path"], project.string());
    EXPECT_EQ(asked["name"], "proj");
    EXPECT_EQ(asked["git"]["isRepo"], true);
    // README.md and the two files under new make 3. The untracked folder is counted file by file
    // rather than as one entry, and later.txt is already committed, so it adds nothing.
    EXPECT_EQ(asked["git"]["files"], 3);
    EXPECT_EQ(asked["git"]["dirty"], true);
    EXPECT_EQ(asked["git"]["unpushed"], true);
    EXPECT_EQ(asked["git"].back(), true) << "unpushed comes last";

    // Only the JSON value true deletes.
    EXPECT_EQ(remove(Json{{"path", project.string()}, {"force", "true"}})["reason"], "confirm");
    // Pushing changes only the unpushed answer; the changed files are still there, so the two
    // facts are worked out separately.
    git(project, {"push", "-q", "origin", "main"});
    EXPECT_EQ(remove(Json{{"path", project.string()}})["git"]["unpushed"], false);
    // None of the three calls above carried a real true, so the folder must still be whole.
    EXPECT_TRUE(fs::exists(project / "new" / "b.txt"));

    fs::create_directories(root / "plain");
    // A folder without a repository gets isRepo alone, with no counts that a caller could mistake
    // for a tidy repository.
    EXPECT_EQ(remove(Json{{"path", (root / "plain").string()}})["git"], Json({{"isRepo", false}}));
}

TEST_F(ProjectDeleteTest, AForcedCallPutsTheFolderInTheTrashAndForgetsIt) {
    const std::string app_path = (root / "app").string();
    test::file_write(root / "app" / "main.c", "int main;\n");
    // lastProject points below the deleted folder, so clearing exact matches only would leave it
    // behind. The unrelated "/kept" must survive.
    state.settings->patch(Json{{"pinned", Json::array({app_path, "/kept"})},
                               {"workspaces", Json::array({Json{{"root", root.string()}, {"lastProject", app_path + "/sub"}}})}});

    const Json deleted = remove(Json{{"path", app_path}, {"force", true}});
    EXPECT_EQ(deleted["ok"], true) << deleted.dump();
    EXPECT_EQ(deleted["path"], app_path);
    EXPECT_EQ(deleted["name"], "app");
    EXPECT_EQ(deleted["settings"]["pinned"], Json::array({"/kept"}));
    EXPECT_EQ(state.settings->get_key("workspaces")->at(0)["lastProject"], nullptr);
    EXPECT_FALSE(fs::exists(root / "app"));
    EXPECT_EQ(test::file_text(trash / "files" / "app" / "main.c"), "int main;\n");
    // The leading newline pins Path to the start of a line. This entry is what lets a file manager
    // restore the folder to its old place.
    EXPECT_NE(test::file_text(trash / "info" / "app.trashinfo")->find("\nPath=" + app_path + "\n"), std::string::npos);
}

TEST_F(ProjectDeleteTest, WhereTheTrashCannotTakeItNothingIsDeleted) {
    const std::string app_path = (root / "app").string();
    test::file_write(root / "app" / "main.c", "x");
    state.settings->patch(Json{{"pinned", Json::array({app_path})}});
    const Json before = state.settings->snapshot();
    // With a plain file at this path the files and info folders cannot be made under it, so the
    // move to the Trash has to fail.
    test::file_write(trash, "a file where the Trash would be");

    const Json refused = remove(Json{{"path", app_path}, {"force", true}});
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["reason"], "write");
    EXPECT_TRUE(refused["error"].get<std::string>().starts_with(app_path + " was not deleted — it could not be put in the Trash: "))
        << refused.dump();
    EXPECT_EQ(test::file_text(root / "app" / "main.c"), "x");
    // The pinned entry is still there, so stored paths are dropped only once the folder has really
    // gone.
    EXPECT_EQ(state.settings->snapshot(), before);
}

TEST_F(ProjectDeleteTest, BadRequestsAnswerTheCheckInBothCalls) {
    fs::create_directories(root / "gone");
    // Shows that this path is acceptable while the folder exists, so the later missing comes from
    // its removal alone.
    EXPECT_EQ(remove(Json{{"path", (root / "gone").string()}})["reason"], "confirm");
    fs::remove(root / "gone");
    fs::create_directories(temp / "outside");
    // In the fourth case the payload names the outside folder as its own root. That does not widen
    // what may be deleted, because the root must belong to a stored workspace.
    const std::pair<Json, std::string> cases[] = {
        {Json{{"path", (root / "gone").string()}}, "missing"},
        {Json{{"path", root.string()}}, "is-root"},
        {Json{{"path", (temp / "outside").string()}}, "outside"},
        {Json{{"path", (temp / "outside").string()}, {"root", (temp / "outside").string()}}, "no-root"},
        {Json("text"), "missing"},
    };
    for (const auto& [payload, reason] : cases)
        for (bool force : {false, true}) {
            Json asked = payload;
            // The text payload cannot take a key, since assigning one to a JSON string throws, so
            // it is sent unchanged both times.
            if (asked.is_object())
                asked["force"] = force;
            EXPECT_EQ(remove(asked)["reason"], reason) << asked.dump();
        }
    EXPECT_TRUE(fs::is_directory(temp / "outside"));
    EXPECT_TRUE(fs::is_directory(root));
    // The Trash folder was not even created, so no forced request got past the checks.
    EXPECT_FALSE(fs::exists(trash));
}

}  // namespace project_delete_test
}  // namespace
}  // namespace corvanta
