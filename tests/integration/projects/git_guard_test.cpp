// A repository whose configuration names programs (filter drivers, an fsmonitor, hooks) and a
// project folder holding a `git` of its own: the dashboard's git runs only git, in every read and
// in worktree add.
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/projects/git_status.hpp"
#include "host/projects/git_run.hpp"
#include "host/projects/git_status.hpp"
#include "host/projects/worktree.hpp"
#include "tests/integration/git_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
using core::Json;

namespace {
namespace git_guard_test {

namespace fs = std::filesystem;

// Sets up repositories full of traps and checks which of them git springs. Each trap is a small
// shell command that leaves a file in the marker folder, so the folder's content tells which
// programs ran. The first test springs the traps with plain git, and the later ones run the
// dashboard's own calls and look at the markers again. Whatever plain git has left there must be
// cleared before a guarded call is judged, and a file must be given a new stamp, or git has no
// reason to read it again.
class GitGuardTest : public test::GitTest {
protected:
    // A program that leaves a file named `name` in the marker folder, then passes its input on.
    std::string marking(const std::string& name) {
        // Git hands a filter setting to a shell, so this text works as a setting and as the body
        // of a script. The path stands in single quotes and must not contain one itself.
        return "touch '" + (markers / name).string() + "'; cat";
    }

    void script_write(const fs::path& path, const std::string& body) {
        test::file_write(path, "#!/bin/sh\n" + body + "\n");
        // Git passes over a hook that isn't executable, so without this the trap would never go
        // off and a test would pass for the wrong reason.
        fs::permissions(path, fs::perms::owner_all);
    }

    std::vector<std::string> marks() { return test::folder_names(markers); }
    bool marked(const std::string& name) { return fs::exists(markers / name); }

    void marks_clear() {
        for (const auto& name : marks())
            fs::remove(markers / name);
    }

    // A tracked file whose stamp no longer matches the index, so that git must read it again
    // through its clean filter to know whether it changed.
    void stamp_move(const fs::path& file) {
        static int step = 0;
        // Each call goes an hour further than the one before: now plus 1, then 2, then 3 hours. A
        // git status may write the present stamp into the index, so moving a file twice to the
        // same time would leave nothing to read again.
        fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::hours(1 + step++));
    }

    // The fixture: every file goes through filter "evil", which is required; an fsmonitor and the
    // hooks git runs on status, on checkout and on ref updates.
    fs::path armed_repo(const std::string& name) {
        const fs::path folder = repo(name);
        test::file_write(folder / ".gitattributes", "* filter=evil\n");
        test::file_write(folder / "data.txt", "the committed text\n");
        // Committed before the filter and the hooks are set up. At this point "evil" is just a
        // name without a program, so the commit itself leaves no markers.
        git(folder, {"add", ".gitattributes", "data.txt"});
        git(folder, {"commit", "-q", "-m", "filtered"});
        git(folder, {"config", "filter.evil.clean", marking("clean")});
        git(folder, {"config", "filter.evil.smudge", marking("smudge")});
        // With `required`, git treats a filter that is missing or fails as an error. A guard that
        // merely emptied the two commands would make the checkout fail instead of passing the text
        // through.
        git(folder, {"config", "filter.evil.required", "true"});
        script_write(temp / "fsmonitor", marking("fsmonitor"));
        git(folder, {"config", "core.fsmonitor", (temp / "fsmonitor").string()});
        for (const char* hook : {"post-checkout", "post-index-change", "reference-transaction"})
            script_write(folder / ".git" / "hooks" / hook, marking(hook));
        stamp_move(folder / "data.txt");
        return folder;
    }

    // git exactly as a user would run it, without the dashboard's guard.
    void plain_git(const fs::path& folder, std::vector<std::string> arguments) {
        auto ended = platform::process_run(platform::ProcessSpawn{real_git, std::move(arguments), folder.string()}, test::ceiling(30s));
        // A failing ASSERT leaves this helper and not the test that called it, so the checks
        // behind the call still run.
        ASSERT_TRUE(ended) << ended.error();
    }

    Json status(const fs::path& folder) { return test::git_status_one(children, permits, folder.string()); }

    host::PermitQueue permits{host::k_git_status_permits};
    // Runs while the fixture is being built, after the base class has made `temp`, so the folder
    // is there before a trap can go off.
    fs::path markers = [this] {
        fs::create_directories(temp / "markers");
        return temp / "markers";
    }();
};

// Proves that the traps work. Without it, an empty marker folder in the other tests could just
// mean that the set-up was broken.
TEST_F(GitGuardTest, TheFixtureRunsItsProgramsUnderPlainGit) {
    const fs::path folder = armed_repo("app");
    plain_git(folder, {"status", "--porcelain=v1"});
    for (const char* name : {"clean", "fsmonitor", "post-index-change"})
        EXPECT_TRUE(marked(name)) << name;
    marks_clear();
    // Writing the files of the new folder runs the smudge filter and then the checkout hook;
    // creating the branch "plain" is the ref update.
    plain_git(folder, {"worktree", "add", "-q", "-b", "plain", (temp / "plain").string()});
    for (const char* name : {"smudge", "post-checkout", "reference-transaction"})
        EXPECT_TRUE(marked(name)) << name;
}

TEST_F(GitGuardTest, StatusBranchesAndWorktreeAddRunNoneOfTheRepositorysPrograms) {
    const fs::path folder = armed_repo("app");

    const Json read = status(folder);
    EXPECT_EQ(read["isRepo"], true) << read;
    EXPECT_EQ(read["files"], 0) << "the text is unchanged: unfiltered, it still matches";
    const Json branches = test::await_now(host::worktree_branches_read(children, folder.string()));
    EXPECT_EQ(branches["ok"], true) << branches;
    const Json listed = test::await_now(host::worktree_list_read(children, folder.string()));
    EXPECT_EQ(listed["ok"], true) << listed;

    const fs::path target = temp / "app-feature";
    const Json added = test::await_now(host::worktree_add_run(children, {folder.string(), "feature", "main", target.string(), ""}));
    EXPECT_EQ(added["ok"], true) << added;
    // The file was written although the filter is required and wasn't run.
    EXPECT_EQ(test::file_text(target / "data.txt"), "the committed text\n");
    // The fresh checkout matches its index. Only a moved stamp makes the next status read the
    // file, which is when the clean filter would run.
    stamp_move(target / "data.txt");
    EXPECT_EQ(status(target)["files"], 0);

    auto raw = host::git_run(folder.string(), {"status", "--porcelain=v1"}, test::ceiling(15s));
    EXPECT_TRUE(raw) << raw.error();
    // Judges each call above at once. The message is evaluated only when the check fails, so
    // front() is never called on an empty list.
    EXPECT_TRUE(marks().empty()) << marks().front();
}

TEST_F(GitGuardTest, ASubmodulesOwnFilterNeverRunsDuringStatus) {
    const fs::path inner = armed_repo("inner");
    const fs::path outer = repo("outer");
    // Recent versions of git refuse to clone a submodule from a local path unless this is allowed;
    // `-c` allows it for this one command.
    git(outer, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.string(), "sub"});
    git(outer, {"commit", "-q", "-m", "sub"});
    // A clone brings the tracked .gitattributes along but neither the configuration nor the hooks
    // of its source. The submodule therefore knows the name "evil" and has no program for it until
    // this line.
    git(outer / "sub", {"config", "filter.evil.clean", marking("sub-clean")});
    stamp_move(outer / "sub" / "data.txt");

    plain_git(outer, {"status", "--porcelain=v1"});
    // Exactly one marker: plain git goes into the submodule and runs its filter, and none of the
    // programs of `inner` came along.
    ASSERT_EQ(marks(), (std::vector<std::string>{"sub-clean"}));
    marks_clear();
    // The plain status may have brought the submodule's index up to date, so the file needs
    // another new stamp before the guarded status is tried.
    stamp_move(outer / "sub" / "data.txt");

    const Json read = status(outer);
    EXPECT_EQ(read["isRepo"], true) << read;
    EXPECT_EQ(read["files"], 0);
    // A submodule at another commit still counts as a change.
    git(outer / "sub", {"commit", "-q", "--allow-empty", "-m", "moved"});
    EXPECT_EQ(status(outer)["files"], 1);
    EXPECT_TRUE(marks().empty()) << marks().front();
}

TEST_F(GitGuardTest, AFilterNameGitCannotBeToldToSkipStopsTheRun) {
    const fs::path folder = repo("app");
    // A `-c key=value` argument is split at its first equals sign: `filter.a=b.clean=` would set
    // `filter.a` to `b.clean=` and leave the real filter in place.
    git(folder, {"config", "filter.a=b.clean", marking("clean")});
    EXPECT_EQ(host::git_run(folder.string(), {"status"}, test::ceiling(15s)).error(),
              "git could not be run: the repository configures a filter git cannot be told to skip: a=b");
    // The refusal reaches the caller as the record of a failed status, not as that of a folder
    // without a repository.
    EXPECT_EQ(status(folder), core::git_status_failed());
    EXPECT_TRUE(marks().empty());
}

TEST_F(GitGuardTest, AFilterOfTheUsersOwnConfigurationStillRuns) {
    const fs::path folder = repo("app");
    test::file_write(folder / ".gitattributes", "*.bin filter=mine\n");
    test::file_write(folder / "asset.bin", "pointer\n");
    git(folder, {"add", ".gitattributes", "asset.bin"});
    git(folder, {"commit", "-q", "-m", "asset"});
    const fs::path user_config = temp / "user.gitconfig";
    // Defined in the user's own configuration and not in the repository's, which is the difference
    // the guard has to make. Writing asset.bin into the new folder is what calls for the smudge
    // command.
    test::file_write(user_config, "[filter \"mine\"]\n\tsmudge = " + marking("mine") + "\n");
    test::EnvOverride global("GIT_CONFIG_GLOBAL", user_config.c_str());

    const Json added = test::await_now(
        host::worktree_add_run(children, {folder.string(), "feature", "main", (temp / "app-feature").string(), ""}));
    EXPECT_EQ(added["ok"], true) << added;
    EXPECT_EQ(marks(), (std::vector<std::string>{"mine"}));
}

TEST_F(GitGuardTest, AGitInTheProjectFolderIsNeverFoundThroughARelativePathEntry) {
    const fs::path folder = repo("app");
    script_write(folder / "git", "touch '" + (markers / "dot-git").string() + "'");
    script_write(folder / "bin" / "git", "touch '" + (markers / "bin-git").string() + "'");
    // Copied into a string before PATH is overridden, since the pointer getenv returns may not
    // survive a change of the environment.
    const std::string real_path = std::getenv("PATH");

    {
        // An empty entry means the current folder, as "." does. With the project as working
        // folder, these three entries would lead to the planted git files before the real PATH is
        // reached.
        test::EnvOverride path("PATH", (":bin:.:" + real_path).c_str());
        EXPECT_EQ(status(folder)["isRepo"], true);
        EXPECT_EQ(*host::git_run(folder.string(), {"rev-parse", "--abbrev-ref", "HEAD"}, test::ceiling(15s)), "main\n");
        ASSERT_TRUE(host::git_program());
        EXPECT_EQ(*host::git_program(), real_git);
    }
    {
        // With no absolute entry holding git, there is no git at all.
        test::EnvOverride path("PATH", (":bin:.:" + (temp / "empty-bin").string()).c_str());
        EXPECT_FALSE(host::git_program());
        EXPECT_EQ(host::git_run(folder.string(), {"status"}, test::ceiling(15s)).error(),
                  "git could not be run: No such file or directory (os error 2)");
        EXPECT_EQ(status(folder), core::git_status_failed());
    }
    EXPECT_TRUE(marks().empty()) << marks().front();
}

}  // namespace git_guard_test
}  // namespace
