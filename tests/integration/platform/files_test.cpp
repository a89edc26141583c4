// Atomic file replacement and private folders on a real file system.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "platform/files/files.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using test::TempFolder;

namespace {
namespace files_test {

// Drives the file helpers of the platform layer against a fresh temporary folder in each test,
// then looks at the disk itself: contents, permission bits and the names left in a folder. Success
// and refusal are both covered for replacing writes, writes that must not replace, folder
// creation, reads, link resolution and the lock. ASSERT guards results that later lines depend on,
// EXPECT checks facts that can fail side by side. The expected error texts carry Linux error
// numbers.
TEST(WriteAtomic, CreatesPrivateFoldersAndReplacesTheFile) {
    TempFolder temp;
    const auto path = temp / "a" / "b" / "secret.json";
    ASSERT_TRUE(platform::write_atomic(path, "first"));
    ASSERT_TRUE(platform::write_atomic(path, "second"));

    EXPECT_EQ(test::file_text(path), "second");
    EXPECT_EQ(test::file_mode(path), 0600u);
    EXPECT_EQ(test::file_mode(temp / "a"), 0700u);
    EXPECT_EQ(test::file_mode(temp / "a" / "b"), 0700u);
    // Comparing the whole listing also catches a temporary file left by either write, which the
    // content check would miss.
    EXPECT_EQ(test::folder_names(temp / "a" / "b"), std::vector<std::string>{"secret.json"});
}

TEST(WriteAtomic, ModeIsTheCallersAndEmptyBytesGiveAnEmptyFile) {
    TempFolder temp;
    // The umask belongs to the whole process and clears bits from the modes of new files. 022
    // takes nothing from 0644, so the result does not depend on the mask the run inherited.
    const mode_t old_mask = ::umask(022);
    ASSERT_TRUE(platform::write_atomic(temp / "shared", "", 0644));
    ::umask(old_mask);
    EXPECT_EQ(test::file_text(temp / "shared"), "");
    EXPECT_EQ(test::file_mode(temp / "shared"), 0644u);
}

TEST(WriteAtomic, FailedRenameLeavesNoTemporaryFileAndTheTargetAsItWas) {
    TempFolder temp;
    // rename() cannot replace a folder that holds something.
    const auto target = temp / "settings.json";
    test::file_write(target / "inside", "keep");

    const auto written = platform::write_atomic(target, "new bytes");
    ASSERT_FALSE(written);
    // The number is left open: what matters is that the system's own error reaches the caller.
    EXPECT_NE(written.error().find("(os error "), std::string::npos) << written.error();
    EXPECT_EQ(test::folder_names(temp.path()), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(test::file_text(target / "inside"), "keep");
}

TEST(WriteAtomic, FolderThatIsAFileFails) {
    TempFolder temp;
    test::file_write(temp / "plain", "x");
    // A regular file cannot hold entries, so making sub beneath it fails with ENOTDIR before there
    // is a place for f.
    const auto written = platform::write_atomic(temp / "plain" / "sub" / "f", "bytes");
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("Not a directory"), std::string::npos) << written.error();
    EXPECT_EQ(test::file_text(temp / "plain"), "x");
}

TEST(CreatePrivateDirs, ExistingFoldersAndLinksToFoldersAreAccepted) {
    TempFolder temp;
    std::filesystem::create_directory(temp / "real");
    ::chmod((temp / "real").c_str(), 0755);
    std::filesystem::create_directory_symlink(temp / "real", temp / "link");

    // The path passes through a link and ends in a slash. std::filesystem yields an empty last
    // component for that slash, which must be taken neither as a folder to make nor as an error.
    ASSERT_TRUE(platform::create_private_dirs(temp / "link" / "new" / "deeper/"));
    EXPECT_TRUE(std::filesystem::is_directory(temp / "real" / "new" / "deeper"));
    // Folders that already existed keep their mode.
    EXPECT_EQ(test::file_mode(temp / "real"), 0755u);
    EXPECT_EQ(test::file_mode(temp / "real" / "new"), 0700u);
    EXPECT_TRUE(platform::create_private_dirs(temp / "real"));
    // An empty path counts as done. parent_path() gives one for a bare file name.
    EXPECT_TRUE(platform::create_private_dirs({}));
}

TEST(ReadFile, GivesWholeBytesOrNothing) {
    TempFolder temp;
    // The pattern cycles through all 256 byte values, zero included (i = 0 gives 0, i = 37 gives
    // 259, cut to 3), so a read that stops at a zero byte or alters line ends would show.
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    test::file_write(temp / "big", bytes);
    EXPECT_EQ(platform::read_file(temp / "big"), bytes);
    EXPECT_EQ(platform::read_file(temp / "missing"), std::nullopt);
    // Linux lets a folder be opened for reading and fails at the read itself, so that later
    // failure must also give nullopt and not an empty string.
    EXPECT_EQ(platform::read_file(temp.path()), std::nullopt);
}

TEST(ReadFile, FailureCarriesTheSystemsReason) {
    TempFolder temp;
    auto missing = platform::read_file_or_reason(temp / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    auto folder = platform::read_file_or_reason(temp.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
    test::file_write(temp / "empty", "");
    auto empty = platform::read_file_or_reason(temp / "empty");
    // An empty file is a success that holds "", which callers can tell from a failure.
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, "");
}

TEST(WriteAtomicNew, NeverReplacesAndLeavesNoTemporaryFile) {
    TempFolder temp;
    const auto path = temp / "copy";
    auto first = platform::write_atomic_new(path, "first");
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(*first);
    auto second = platform::write_atomic_new(path, "second");
    ASSERT_TRUE(second) << second.error();
    // The result has two layers: the outer one reports a system failure, the inner bool whether
    // the file was created. A target that already exists is a success holding false, so a caller
    // has to look at both.
    EXPECT_FALSE(*second);
    EXPECT_EQ(test::file_text(path), "first");
    EXPECT_EQ(test::file_mode(path), 0600u);
    EXPECT_EQ(test::folder_names(temp.path()), std::vector<std::string>{"copy"});
}

TEST(LinksResolve, FollowsChainsAndStopsAtALoop) {
    TempFolder temp;
    std::filesystem::create_directories(temp / "a");
    // A relative link counts from the folder that holds it: a/../b/next leads to b/next. The next
    // link is absolute, so the chain covers both kinds.
    std::filesystem::create_symlink("../b/next", temp / "a" / "start");
    std::filesystem::create_directories(temp / "b");
    std::filesystem::create_symlink(temp / "c" / "end", temp / "b" / "next");
    auto resolved = platform::links_resolve(temp / "a" / "start");
    ASSERT_TRUE(resolved) << resolved.error();
    // The end need not exist: a save creates it.
    EXPECT_EQ(*resolved, temp / "c" / "end");
    // A path that is no link comes back unchanged, even when nothing exists there.
    EXPECT_EQ(*platform::links_resolve(temp / "plain"), temp / "plain");

    std::filesystem::create_symlink("two", temp / "one");
    std::filesystem::create_symlink("one", temp / "two");
    auto loop = platform::links_resolve(temp / "one");
    ASSERT_FALSE(loop);
    EXPECT_NE(loop.error().find("(os error 40)"), std::string::npos) << loop.error();
}

TEST(FileLock, OneHolderAtATimeAndNoChildKeepsIt) {
    TempFolder temp;
    const auto file = temp / "corvanta.lock";
    auto held = platform::FileLock::try_take(file);
    ASSERT_TRUE(held) << held.error();
    ASSERT_TRUE(held->has_value());
    EXPECT_EQ(test::file_mode(file), 0600u);
    // The same process asks again and must still be refused. A lock owned per process, such as the
    // POSIX fcntl kind, would be granted here.
    auto second = platform::FileLock::try_take(file);
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(second->has_value());

    // A child started while the lock is held must not hold it after we let go.
    pid_t child = 0;
    char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    // A shared_ptr runs its deleter even for a null pointer, so the child is killed and reaped on
    // each way out, a failed ASSERT included.
    const std::shared_ptr<void> end_child(nullptr, [&](void*) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    });
    // The sleep is still running at this point, so the next attempt succeeds only if the child did
    // not inherit the lock.
    held->reset();
    auto again = platform::FileLock::try_take(file);
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(again->has_value());
}

}  // namespace files_test
}  // namespace
