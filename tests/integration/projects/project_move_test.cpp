// project_move on real folders: the stored paths it rewrites, what it refuses with the disk and the
// settings untouched, a repository with a linked worktree, and a move to another file system.
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "core/projects/paths.hpp"
#include "host/projects/project_move.hpp"
#include "host/projects/tree_copy.hpp"
#include "platform/files/rename.hpp"
#include "tests/integration/projects/project_change_support.hpp"

namespace corvanta {
namespace {
namespace project_move_test {

namespace fs = std::filesystem;
using core::Json;

// Exercises project moves, mostly through the inherited move and in places by calling the host and
// platform functions beneath it. Inside one file system a move is a rename followed by rewriting
// the stored paths. CrossMoveTest adds a folder under /dev/shm, where the move becomes a copy, a
// check of that copy, and the original going to the Trash. Failed moves are compared with a
// settings snapshot taken beforehand, so a test must finish its own patches before taking it.
class ProjectMoveTest : public test::ProjectChangeTest {};

Json saved_settings(app::State& state) {
    // Saving and reading the file back makes the checks cover what reached the disk, not just the
    // values in memory. If no text can be read, an empty object stands in.
    EXPECT_EQ(state.settings->save(), host::SettingsStore::SaveOutcome::Saved);
    return Json::parse(test::file_text(state.settings->path()).value_or("{}"));
}

TEST_F(ProjectMoveTest, ARenameRewritesEveryStoredPathAndKeepsTheFirstOfTwoEqualEntries) {
    const std::string app_path = (root / "app").string();
    const std::string new_path = (root / "new").string();
    fs::create_directories(root / "app" / "src");
    // The entries cover the ways a path can be stored: exact, with a trailing slash, as a prefix,
    // as an object key and nested inside a workspace. The number 7 and the "/elsewhere" paths must
    // pass through unchanged.
    state.settings->patch(Json{
        {"pinned", Json::array({"/elsewhere", app_path, 7, app_path + "/", app_path + "/src"})},
        {"recentRoots", Json::array({"/elsewhere"})},
        {"projectStartup", Json{{app_path, "npm start"}, {"/y", "make"}}},
        {"workspaces", Json::array({Json{{"root", root.string()}, {"lastProject", app_path}},
                                    Json{{"root", "/other"},
                                         {"terminals", Json::array({Json{{"path", "/elsewhere"}, {"doc", app_path + "/src/a.md"}}})}}})},
    });

    const Json moved = move(Json{{"path", app_path}, {"name", "new"}});
    EXPECT_EQ(moved["ok"], true) << moved.dump();
    EXPECT_EQ(moved["moved"], true);
    EXPECT_EQ(moved["from"], app_path);
    EXPECT_EQ(moved["path"], new_path);
    EXPECT_EQ(moved["warnings"], Json::array());
    EXPECT_TRUE(fs::is_directory(root / "new" / "src"));
    EXPECT_FALSE(fs::exists(root / "app"));

    const Json disk = saved_settings(state);
    // Five entries become four: the plain path and the one with the slash both turn into new_path,
    // and only the first is kept. The others hold their order.
    EXPECT_EQ(disk["pinned"], Json::array({"/elsewhere", new_path, 7, new_path + "/src"}));
    EXPECT_EQ(disk["projectStartup"], Json({{new_path, "npm start"}, {"/y", "make"}}));
    EXPECT_EQ(disk["workspaces"][0]["lastProject"], new_path);
    // This workspace has a different root, yet its doc is rewritten, because the path itself
    // decides and not the workspace that holds it.
    EXPECT_EQ(disk["workspaces"][1]["terminals"][0], Json({{"path", "/elsewhere"}, {"doc", new_path + "/src/a.md"}}));
    EXPECT_EQ(disk["recentRoots"], Json::array({"/elsewhere"}));
    // The answer returns only the settings the move changed, and recentRoots held nothing under
    // the moved folder.
    EXPECT_FALSE(moved["settings"].contains("recentRoots"));
    EXPECT_EQ(moved["settings"]["pinned"], disk["pinned"]);
}

TEST_F(ProjectMoveTest, RefusalsLeaveTheDiskAndTheSettingsAsTheyWere) {
    fs::create_directories(root / "app" / "src");
    fs::create_directories(root / "empty");
    fs::create_directories(temp / "outside");
    // The link lies under root but leads out of it, so its case below is refused by where it
    // points and not by where it stands.
    fs::create_directory_symlink(temp / "outside", root / "link");
    test::file_write(root / "file", "x");
    const std::string app_path = (root / "app").string();
    state.settings->patch(Json{{"pinned", Json::array({app_path})}});
    const Json before = state.settings->snapshot();
    const std::string stranger = (temp / "outside").string();

    // Every payload breaks one rule. The path with ".." would come back to app if it were
    // normalised, and the one with a NUL byte would be cut to app by a C string call, so both have
    // to be refused as written.
    const std::pair<Json, std::string> cases[] = {
        {Json{{"path", app_path}, {"name", "empty"}}, "exists"},
        {Json{{"path", app_path}, {"parent", (root / "app" / "src").string()}}, "into-itself"},
        {Json{{"path", app_path}, {"root", stranger}, {"name", "x"}}, "no-root"},
        {Json::array({app_path}), "missing"},
        {Json{{"path", (root / "app" / ".." / "app").string()}, {"name", "x"}}, "missing"},
        {Json{{"path", app_path + std::string(1, '\0') + "x"}, {"name", "x"}}, "missing"},
        {Json{{"path", (root / "file").string()}, {"name", "x"}}, "missing"},
        {Json{{"path", root.string()}, {"name", "x"}}, "is-root"},
        {Json{{"path", (root / "link").string()}, {"name", "x"}}, "outside"},
        {Json{{"path", app_path}, {"parent", stranger}}, "outside"},
        {Json{{"path", app_path}, {"name", "a/b"}}, "name"},
    };
    for (const auto& [payload, reason] : cases) {
        const Json reply = move(payload);
        EXPECT_EQ(reply["ok"], false) << payload.dump();
        EXPECT_EQ(reply["reason"], reason) << reply.dump();
    }
    // These three checks pick payloads by index, so new cases belong at the end of the table.
    EXPECT_EQ(move(cases[0].first)["error"], "there is already something called empty in Work");
    EXPECT_EQ(move(cases[1].first)["error"], "app cannot be moved inside itself");
    EXPECT_EQ(move(cases[2].first)["error"], stranger + " is not the root of any workspace");

    // The rename itself refuses the empty folder too, should one appear after the check.
    EXPECT_EQ(platform::rename_noreplace(root / "app", root / "empty"), EEXIST);
    // The same four names are left, so no refused case created its target or moved its source.
    EXPECT_EQ(test::folder_names(root), (std::vector<std::string>{"app", "empty", "file", "link"}));
    EXPECT_EQ(test::folder_names(root / "empty"), std::vector<std::string>{});
    // Looked at separately because a move that followed the link or accepted the outside parent
    // would leave its traces here.
    EXPECT_EQ(test::folder_names(temp / "outside"), std::vector<std::string>{});
    EXPECT_EQ(state.settings->snapshot(), before);

    // A blank name counts as no name, and without a parent the target equals the source. That is a
    // success with moved false, and the dump shows it carries no warnings key.
    const Json same = move(Json{{"path", app_path}, {"name", "  "}});
    EXPECT_EQ(same.dump(), Json({{"ok", true}, {"path", app_path}, {"from", app_path}, {"moved", false},
                                 {"settings", Json::object()}}).dump());
}

TEST_F(ProjectMoveTest, ASavedWorkspaceRootIsAcceptedFromThePage) {
    const fs::path second = fs::canonical(temp.path()) / "Second";
    fs::create_directories(second / "tool");
    // The root is stored with a trailing slash and sent without one, so the two must be compared
    // as paths and not as text. Second is not the main root either; being a saved workspace is
    // enough.
    state.settings->patch(Json{{"workspaces", Json::array({Json{{"root", second.string() + "/"}}})}});
    const Json moved = move(Json{{"root", second.string()}, {"path", (second / "tool").string()}, {"name", "tool2"}});
    EXPECT_EQ(moved["ok"], true) << moved.dump();
    EXPECT_TRUE(fs::is_directory(second / "tool2"));
}

TEST_F(ProjectMoveTest, ARepositoryWithALinkedWorktreeMovesAndTheWorktreeStillWorks) {
    const fs::path project = repo("Work/proj");
    const fs::path linked = temp / "proj-feature";
    // The worktree lies outside the project, and the two refer to each other by path. Moving the
    // repository therefore leaves stale references unless they are repaired.
    git(project, {"worktree", "add", "-q", "-b", "feature", linked.string()});
    fs::create_directories(root / "group");

    const Json moved = move(Json{{"path", project.string()}, {"parent", (root / "group").string()}, {"name", "renamed"}});
    EXPECT_EQ(moved["ok"], true) << moved.dump();
    EXPECT_EQ(moved["warnings"], Json::array());
    EXPECT_TRUE(fs::exists(root / "group" / "renamed" / ".git"));
    // Git finds the repository through the path stored in the linked folder, so a status that
    // still names the branch shows that this reference now leads to the new place.
    EXPECT_NE(git(linked, {"status", "--porcelain=v1", "--branch"}).find("## feature"), std::string::npos);
    // The opposite direction: the moved repository must still know where its worktree is.
    EXPECT_NE(git(root / "group" / "renamed", {"worktree", "list"}).find(linked.string()), std::string::npos);
}

// The immutable flag makes rename refuse with EPERM even for root, as a folder held open does.
bool immutable_set(const fs::path& folder, bool on) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // The present flags are read first so that only the immutable bit changes and the others are
    // written back as they were.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    // False also covers a file system without these flags and a process that lacks the privilege
    // to set them; the caller then skips its test.
    return done;
}

TEST_F(ProjectMoveTest, AFolderThatStaysHeldIsRetriedThenAnsweredBusy) {
    fs::create_directories(root / "held");
    if (!immutable_set(root / "held", true))
        GTEST_SKIP() << "this file system cannot mark a folder immutable";
    const std::string held = (root / "held").string();
    state.settings->patch(Json{{"pinned", Json::array({held})}});
    const Json before = state.settings->snapshot();

    const auto started = std::chrono::steady_clock::now();
    const Json reply = move(Json{{"path", held}, {"name", "free"}});
    const auto took = std::chrono::steady_clock::now() - started;
    // Cleared before the checks, because an immutable folder could not be removed along with the
    // temporary one.
    immutable_set(root / "held", false);

    EXPECT_EQ(reply.dump(), Json({{"ok", false}, {"reason", "busy"},
                                  {"error", "held could not be moved — something is using it. Close any terminal, "
                                            "editor or file manager window open inside it and try again."}}).dump());
    // There is a wait between tries but none is required after the last, so n tries take at least
    // n - 1 waits; three tries would mean two.
    EXPECT_GE(took, (host::k_move_tries - 1) * host::k_move_retry_wait);
    EXPECT_TRUE(fs::is_directory(root / "held"));
    // A move that gives up must not leave an empty or partial target behind.
    EXPECT_FALSE(fs::exists(root / "free"));
    EXPECT_EQ(state.settings->snapshot(), before);
}

// Another file system: /dev/shm, when it is one.
std::optional<fs::path> other_file_system(const fs::path& here) {
    struct stat a {}, b {};
    // Different device numbers mean that rename cannot go from one to the other. If both are the
    // same, or /dev/shm is absent or not writable, there is nothing to test with.
    if (::stat(here.c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev || ::access("/dev/shm", W_OK) != 0)
        return std::nullopt;
    return fs::path("/dev/shm");
}

class CrossMoveTest : public test::ProjectChangeTest {
protected:
    void SetUp() override {
        // Has to run first, since it creates root and loads the settings that everything below
        // depends on.
        ProjectChangeTest::SetUp();
        auto shm = other_file_system(temp.path());
        // Skipping here keeps the test body from running, but GoogleTest still calls TearDown,
        // which must then cope with far and source being empty.
        if (!shm)
            GTEST_SKIP() << "no second file system beside the temporary folder";
        std::string pattern = (*shm / "corvanta-move-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so pattern holds the real folder name
        // afterwards and has to be a writable string.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        far = pattern;
        source = root / "proj";
        test::file_write(source / "run.sh", "#!/bin/sh\necho hi\n");
        ::chmod((source / "run.sh").c_str(), 0751);
        // The deep folder is filled before its mode becomes 0555 at the end, because a user other
        // than root could not add files to it after that.
        test::file_write(source / "deep" / "data.bin", std::string(300000, 'q'));
        // Two days in the past, so a copy stamped with the time of copying cannot pass for one
        // that kept the original time.
        fs::last_write_time(source / "deep" / "data.bin", fs::file_time_type::clock::now() - std::chrono::hours(48));
        // One relative link that stays inside the project and one absolute link that leaves it;
        // both must arrive as links, not as copies of what they point to.
        fs::create_symlink("deep/data.bin", source / "near");
        fs::create_symlink("/etc", source / "far");
        ::chmod((source / "deep").c_str(), 0555);
    }
    void TearDown() override {
        // Cleared here as well, so a test that stopped at a failed ASSERT does not leave its hook
        // installed.
        host::tree_copy_seam_set(nullptr);
        if (!far.empty())
            host::tree_remove(far);
        if (fs::exists(source))
            host::tree_remove(source);
    }

    fs::path far, source;
};

TEST_F(CrossMoveTest, ContentModesAndLinksArriveAndTheSourceGoesToTheTrash) {
    // Read before the move, because the source is gone afterwards.
    const auto old_time = fs::last_write_time(source / "deep" / "data.bin");
    // The workspace spans both file systems only when its root is above them both.
    state.settings->patch(Json{{"root", "/"}});
    // No name is given, so the folder keeps its last component and arrives as far/proj.
    const Json moved = move(Json{{"path", source.string()}, {"parent", far.string()}});
    ASSERT_EQ(moved["ok"], true) << moved.dump();
    const fs::path there = far / "proj";
    EXPECT_EQ(moved["path"], there.string());
    EXPECT_EQ(test::file_text(there / "run.sh"), "#!/bin/sh\necho hi\n");
    EXPECT_EQ(test::file_mode(there / "run.sh") & 07777, 0751u);
    // The folder is read-only yet has its file inside, so for an ordinary user the mode can only
    // be applied after the contents.
    EXPECT_EQ(test::file_mode(there / "deep") & 07777, 0555u);
    EXPECT_EQ(test::file_text(there / "deep" / "data.bin")->size(), 300000u);
    EXPECT_EQ(fs::last_write_time(there / "deep" / "data.bin"), old_time);
    // Compares the text of the link. Since it is still relative, it now leads to the copied
    // data.bin and not back to the source.
    EXPECT_EQ(fs::read_symlink(there / "near"), "deep/data.bin");
    EXPECT_EQ(fs::read_symlink(there / "far"), "/etc");
    EXPECT_FALSE(fs::exists(source));
    EXPECT_TRUE(fs::exists(trash / "files" / "proj" / "run.sh"));
    EXPECT_NE(test::file_text(trash / "info" / "proj.trashinfo")->find("Path=" + source.string() + "\n"), std::string::npos);
}

TEST_F(CrossMoveTest, AFailedCheckOrARefusingTrashKeepsTheSourceAndLeavesNoCopy) {
    // The hook alters the copy before it is checked. HI has the same length as hi, so comparing
    // sizes would miss the change and only the content can give it away.
    host::tree_copy_seam_set([](const fs::path& copy) { test::file_write(copy / "run.sh", "#!/bin/sh\necho HI\n"); });
    auto failed = host::folder_move_across(source, far / "proj");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("run.sh did not arrive whole"), std::string::npos) << failed.error();
    // The rejected copy is removed, so a later attempt does not meet a half-valid target.
    EXPECT_FALSE(fs::exists(far / "proj"));
    EXPECT_EQ(test::file_text(source / "run.sh"), "#!/bin/sh\necho hi\n");

    // The command answers the same failure as "write", and the settings stay as they were.
    state.settings->patch(Json{{"root", "/"}, {"pinned", Json::array({source.string()})}});
    const Json before = state.settings->snapshot();
    // The hook is still installed, so the whole command runs into the same failed check.
    const Json reply = move(Json{{"path", source.string()}, {"parent", far.string()}});
    EXPECT_EQ(reply["reason"], "write");
    EXPECT_TRUE(reply["error"].get<std::string>().starts_with("proj could not be moved: ")) << reply.dump();
    EXPECT_EQ(state.settings->snapshot(), before);
    EXPECT_FALSE(fs::exists(far / "proj"));

    // Without the hook the copy passes its check, which leaves the blocked Trash as the only cause
    // of the next failure.
    host::tree_copy_seam_set(nullptr);
    test::file_write(trash, "not a folder");
    failed = host::folder_move_across(source, far / "proj");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("the original could not be put in the Trash: ")) << failed.error();
    // The copy was complete, but it is taken back because the original could not be put away;
    // otherwise the project would exist twice.
    EXPECT_FALSE(fs::exists(far / "proj"));
    EXPECT_TRUE(fs::exists(source / "deep" / "data.bin"));

    // The Trash is still blocked at this point, yet the answer names the pipe, so unsupported
    // entries are found before the Trash is tried.
    ASSERT_EQ(::mkfifo((source / "pipe").c_str(), 0600), 0);
    failed = host::folder_move_across(source, far / "proj");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (source / "pipe").string() + " is a pipe, socket or device, which cannot be copied to another file system");
    EXPECT_FALSE(fs::exists(far / "proj"));
}

}  // namespace project_move_test
}  // namespace
}  // namespace corvanta
