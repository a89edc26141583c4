// Programs found on PATH only in its absolute folders: a program in the folder a child starts in,
// or below it, is never what an empty or relative PATH entry finds, for the shell lookup, piped
// children and terminals alike.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/process/process.hpp"
#include "platform/process/pty.hpp"
#include "platform/process/shells.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;

namespace {
namespace program_lookup_test {

namespace fs = std::filesystem;

// The lookup runs in this folder for the life of the object, as the dashboard may.
class WorkingFolder {
public:
    explicit WorkingFolder(const fs::path& folder) : m_previous(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(m_previous); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    fs::path m_previous;
};

class ProgramLookupTest : public ::testing::Test {
protected:
    // `corvanta-planted` in the project folder and in its bin/, each leaving a marker when run.
    void SetUp() override {
        for (const fs::path& at : {project, project / "bin"}) {
            test::file_write(at / "corvanta-planted", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
            ::chmod((at / "corvanta-planted").c_str(), 0755);
        }
    }

    test::TempFolder temp;
    fs::path project = temp / "project";
    fs::path marker = temp / "ran";
    std::string relative_path = ":bin:.:./bin:" + (temp / "nothing-here").string();
};

TEST(SearchPathFolders, OnlyAbsoluteEntriesInOrder) {
    struct Case {
        std::string path;
        std::vector<std::string_view> folders;
    };
    const Case cases[] = {
        {"", {}},
        {":", {}},
        {"/usr/bin:/bin", {"/usr/bin", "/bin"}},
        {":/usr/bin", {"/usr/bin"}},
        {"/usr/bin:", {"/usr/bin"}},
        {"/a::/b", {"/a", "/b"}},
        {"bin:./x:../y:~/z:/ok", {"/ok"}},
    };
    for (const Case& row : cases)
        EXPECT_EQ(platform::search_path_folders(row.path), row.folders) << row.path;
}

TEST_F(ProgramLookupTest, TheShellLookupNeverFindsARelativeEntrysProgram) {
    WorkingFolder inside(project);
    {
        test::EnvOverride path("PATH", relative_path.c_str());
        EXPECT_EQ(platform::executable_find("corvanta-planted"), std::nullopt);
    }
    test::EnvOverride path("PATH", (relative_path + ":" + (project / "bin").string()).c_str());
    EXPECT_EQ(platform::executable_find("corvanta-planted"), (project / "bin" / "corvanta-planted").string());
    // A name with a slash is the caller's own choice, made absolute so that a child elsewhere runs it too.
    EXPECT_EQ(platform::executable_find("bin/corvanta-planted"), (project / "bin" / "corvanta-planted").string());
}

TEST_F(ProgramLookupTest, APipedChildIsNeverStartedFromARelativeEntry) {
    test::EnvOverride path("PATH", relative_path.c_str());
    platform::ProcessSpawn spawn{"corvanta-planted", {}, project.string()};
    EXPECT_EQ(platform::process_run(spawn, test::ceiling(20s)).error(), "No such file or directory (os error 2)");
    WorkingFolder inside(project);
    EXPECT_EQ(platform::process_run(spawn, test::ceiling(20s)).error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ProgramLookupTest, ATerminalIsNeverStartedFromARelativeEntryOfItsPath) {
    auto job = platform::Job::create();
    ASSERT_TRUE(job);
    for (platform::Job* in_job : {static_cast<platform::Job*>(nullptr), job.get()}) {
        platform::PtySpawn spawn;
        spawn.program = "corvanta-planted";
        spawn.env = {{"PATH", relative_path}};
        spawn.cwd = project.string();
        auto started = platform::Pty::spawn(spawn, in_job);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), fmt::format("could not start `corvanta-planted` in `{}`: No such file or directory (os error 2)",
                                               project.string()));
    }
    EXPECT_FALSE(fs::exists(marker));
}

}  // namespace program_lookup_test
}  // namespace
