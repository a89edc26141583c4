// exe_find_on_path on real folders: only regular files with the execute bit, links followed, empty
// and relative PATH entries and extra folders never read, and the failure that names what was tried.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/chat/exe_not_found.hpp"
#include "platform/process/shells.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;

namespace {
namespace exe_find_test {

namespace fs = std::filesystem;

void program_write(const fs::path& path, unsigned mode = 0755) {
    // The mode is set after writing because chmod applies it exactly, whereas the mode of a newly
    // created file is subject to the process's umask.
    test::file_write(path, "#!/bin/sh\nexit 0\n");
    ::chmod(path.c_str(), mode);
}

class ExeFindTest : public ::testing::Test {
protected:
    // dir/claude is a folder, plain/claude a file without the execute bit, linked/claude a link to
    // a program elsewhere; the working folder holds a runnable claude in itself and in rel/.
    void SetUp() override {
        fs::create_directories(temp / "dir" / "claude");
        program_write(temp / "plain" / "claude", 0644);
        program_write(temp / "real" / "claude-1.0");
        fs::create_directories(temp / "linked");
        fs::create_symlink(temp / "real" / "claude-1.0", temp / "linked" / "claude");
        fs::create_directories(temp / "dangling");
        fs::create_symlink(temp / "nowhere", temp / "dangling" / "claude");
        program_write(temp / "cwd" / "claude");
        program_write(temp / "cwd" / "rel" / "claude");
        // Remembered before the change, because the new working folder lies inside temp. TearDown
        // runs before the members are destroyed, so the process has left that folder by the time
        // temp goes.
        m_previous = fs::current_path();
        fs::current_path(temp / "cwd");
    }
    void TearDown() override { fs::current_path(m_previous); }

    std::string folder(const char* name) const { return (temp / name).string(); }
    static std::string path_of(std::initializer_list<std::string> entries) {
        std::string joined;
        // A flag and not a test for empty text: an empty first entry must still get its colon.
        // {"", "."} gives ":.", where testing joined would give "." and lose an entry.
        bool first = true;
        for (const auto& entry : entries) {
            if (!first)
                joined += ':';
            joined += entry;
            first = false;
        }
        return joined;
    }

    test::TempFolder temp;

private:
    fs::path m_previous;
};

// Turns either outcome into text, so a failed comparison prints what was searched for.
std::string found_path(const platform::ExeFound& found) {
    const auto* path = std::get_if<std::string>(&found);
    return path ? *path : "not found: " + core::exe_not_found_text(std::get<core::ExeNotFound>(found));
}

TEST_F(ExeFindTest, FirstRunnableFileWinsAndOthersAreSkipped) {
    const std::string linked = (temp / "linked" / "claude").string();
    // The first three entries would each lead to a runnable claude in the working folder if they
    // were read, so the result shows that they are not. The next three hold a folder, a file
    // without the execute bit and a dead link, which leaves the last. The answer is the link's own
    // path, not its target.
    const std::string path = path_of({"", ".", "rel", folder("dir"), folder("plain"), folder("dangling"), folder("linked")});
    EXPECT_EQ(found_path(platform::exe_find_on_path("claude", {}, path)), linked);

    // Extra folders come after PATH, in order, and a relative one is not read either.
    program_write(temp / "extra" / "claude");
    EXPECT_EQ(found_path(platform::exe_find_on_path("claude", {"rel", folder("extra"), folder("linked")},
                                                    path_of({folder("dir"), "."}))),
              (temp / "extra" / "claude").string());
    // Both places have a runnable claude here, and PATH wins.
    EXPECT_EQ(found_path(platform::exe_find_on_path("claude", {folder("extra")}, folder("linked"))), linked);
}

TEST_F(ExeFindTest, FailureCountsEveryPathEntry) {
    // std::get throws if a program was found after all, which fails the test.
    const auto missing = [](const platform::ExeFound& found) { return std::get<core::ExeNotFound>(found); };

    const auto one = missing(platform::exe_find_on_path("claude", {}, folder("plain")));
    EXPECT_EQ(core::exe_not_found_text(one), "no `claude` found \u2014 looked for claude in 1 PATH entry");

    // The text splits at its colons into "", ".", "rel" and "", so four entries are counted
    // although none of them is read. The relative extra folder is named in the message in the same
    // way.
    const auto relative = missing(platform::exe_find_on_path("claude", {"rel", folder("dir")}, ":.:rel:"));
    EXPECT_EQ(relative.candidates, std::vector<std::string>{"claude"});
    EXPECT_EQ(relative.extra_folders, (std::vector<std::string>{"rel", folder("dir")}));
    EXPECT_EQ(core::exe_not_found_text(relative),
              "no `claude` found \u2014 looked for claude in 4 PATH entries, rel, " + folder("dir"));

    // An empty PATH still counts as one entry, the empty one.
    EXPECT_EQ(missing(platform::exe_find_on_path("claude", {}, "")).path_entry_count, 1u);
}

TEST_F(ExeFindTest, NameWithASlashIsTheOnlyPathTried) {
    // Made absolute against the working folder; the execute bit is left for the start to report.
    EXPECT_EQ(found_path(platform::exe_find_on_path("rel/claude", {folder("linked")}, folder("linked"))),
              (temp / "cwd" / "rel" / "claude").string());
    // Found although the file lacks the execute bit, which would rule it out in a search by bare
    // name.
    EXPECT_EQ(found_path(platform::exe_find_on_path(folder("plain") + "/claude", {}, "")),
              (temp / "plain" / "claude").string());
    EXPECT_EQ(found_path(platform::exe_find_on_path(folder("linked") + "/claude", {}, "")),
              (temp / "linked" / "claude").string());

    // A folder, a dead link and a missing file all fail, even though linked/claude is on offer
    // through both PATH and the extra folders: a name with a slash never falls back to a search.
    // The failure therefore lists the name as given, no extra folders and 0 PATH entries.
    for (const std::string& name : {folder("dir") + "/claude", folder("dangling") + "/claude", std::string("./nothing")}) {
        const auto found = platform::exe_find_on_path(name, {folder("linked")}, folder("linked"));
        const auto* missing = std::get_if<core::ExeNotFound>(&found);
        ASSERT_NE(missing, nullptr) << name;
        EXPECT_EQ(missing->candidates, std::vector<std::string>{name});
        EXPECT_TRUE(missing->extra_folders.empty());
        EXPECT_EQ(missing->path_entry_count, 0u);
    }
}

TEST_F(ExeFindTest, ReadsThisProcesssPath) {
    // The call below leaves out the path argument, so the search takes PATH from the environment;
    // the override lasts until the end of the test.
    test::EnvOverride path("PATH", path_of({".", folder("linked")}).c_str());
    EXPECT_EQ(found_path(platform::exe_find_on_path("claude", {})), (temp / "linked" / "claude").string());
}

}  // namespace exe_find_test
}  // namespace
