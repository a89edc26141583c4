// Atomic file replacement and private folders on a real file system.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/files/files.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using test::TempFolder;

namespace {

TEST(WriteAtomic, CreatesPrivateFoldersAndReplacesTheFile) {
    TempFolder temp;
    const auto path = temp / "a" / "b" / "secret.json";
    ASSERT_TRUE(platform::write_atomic(path, "first"));
    ASSERT_TRUE(platform::write_atomic(path, "second"));

    EXPECT_EQ(test::file_text(path), "second");
    EXPECT_EQ(test::file_mode(path), 0600u);
    EXPECT_EQ(test::file_mode(temp / "a"), 0700u);
    EXPECT_EQ(test::file_mode(temp / "a" / "b"), 0700u);
    EXPECT_EQ(test::folder_names(temp / "a" / "b"), std::vector<std::string>{"secret.json"});
}

TEST(WriteAtomic, ModeIsTheCallersAndEmptyBytesGiveAnEmptyFile) {
    TempFolder temp;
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
    EXPECT_NE(written.error().find("(os error "), std::string::npos) << written.error();
    EXPECT_EQ(test::folder_names(temp.path()), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(test::file_text(target / "inside"), "keep");
}

TEST(WriteAtomic, FolderThatIsAFileFails) {
    TempFolder temp;
    test::file_write(temp / "plain", "x");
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

    ASSERT_TRUE(platform::create_private_dirs(temp / "link" / "new" / "deeper/"));
    EXPECT_TRUE(std::filesystem::is_directory(temp / "real" / "new" / "deeper"));
    // Folders that already existed keep their mode.
    EXPECT_EQ(test::file_mode(temp / "real"), 0755u);
    EXPECT_EQ(test::file_mode(temp / "real" / "new"), 0700u);
    EXPECT_TRUE(platform::create_private_dirs(temp / "real"));
    EXPECT_TRUE(platform::create_private_dirs({}));
}

TEST(ReadFile, GivesWholeBytesOrNothing) {
    TempFolder temp;
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    test::file_write(temp / "big", bytes);
    EXPECT_EQ(platform::read_file(temp / "big"), bytes);
    EXPECT_EQ(platform::read_file(temp / "missing"), std::nullopt);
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
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, "");
}

}  // namespace
