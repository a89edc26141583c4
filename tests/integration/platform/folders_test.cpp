// Where the program's folders are, from the environment.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/files/folders.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using test::EnvOverride;

namespace {
namespace folders_test {

// Checks which folders the program picks from environment variables. Each EnvOverride is set up
// before the lookup and covers it until the end of its scope, so one process can try many
// environments in turn. The data and profile folders are compared as plain paths, while the
// runtime folder is also created on disk, where its mode, owner and kind are checked.
TEST(Folders, AppDataFollowsAppdataThenXdgThenHome) {
    struct Case {
        const char* appdata;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // Sources are tried from left to right, and an empty value is passed over like a null one:
    // {nullptr, "", "/h"} skips two sources and ends at /h/.config/Corvanta. The .config step is
    // added for HOME alone.
    const Case cases[] = {
        {"/a/roaming", "/x/config", "/h", "/a/roaming/Corvanta"},
        {nullptr, "/x/config", "/h", "/x/config/Corvanta"},
        {"", "/x/config", "/h", "/x/config/Corvanta"},
        {nullptr, nullptr, "/h", "/h/.config/Corvanta"},
        {nullptr, "", "/h", "/h/.config/Corvanta"},
    };
    for (const Case& c : cases) {
        EnvOverride appdata("APPDATA", c.appdata);
        EnvOverride xdg("XDG_CONFIG_HOME", c.xdg);
        EnvOverride home("HOME", c.home);
        EXPECT_EQ(platform::app_data_dir(), c.expected);
    }
}

TEST(Folders, ProfileIsUserprofileThenHome) {
    {
        EnvOverride profile("USERPROFILE", "/p");
        EnvOverride home("HOME", "/h");
        EXPECT_EQ(platform::profile_dir(), "/p");
    }
    {
        EnvOverride profile("USERPROFILE", nullptr);
        EnvOverride home("HOME", "/h");
        EXPECT_EQ(platform::profile_dir(), "/h");
    }
    EnvOverride profile("USERPROFILE", nullptr);
    EnvOverride home("HOME", nullptr);
    // With neither source the answer is the root, so callers still get an absolute path.
    EXPECT_EQ(platform::profile_dir(), "/");
}

TEST(Folders, RuntimeFolderIsPrivateAndOwned) {
    test::TempFolder temp;
    EnvOverride runtime("XDG_RUNTIME_DIR", temp.path().c_str());

    const auto folder = platform::runtime_dir();
    ASSERT_TRUE(folder) << folder.error();
    // The name is lower case here, unlike Corvanta in the data folder, and the two differ on a
    // case-sensitive file system.
    EXPECT_EQ(*folder, temp / "corvanta");
    EXPECT_EQ(test::file_mode(*folder), 0700u);

    // A folder left too open is tightened; one owned by someone else is refused.
    ::chmod(folder->c_str(), 0755);
    ASSERT_TRUE(platform::runtime_dir());
    EXPECT_EQ(test::file_mode(*folder), 0700u);
    // Giving a folder to another user takes root's rights, so an ordinary user's run leaves this
    // part out.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder->c_str(), 12345, 12345), 0);
        const auto refused = platform::runtime_dir();
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().find("belongs to another user"), std::string::npos);
    }
}

TEST(Folders, WithoutASessionRuntimeFolderOneInTheUsersCacheIsUsed) {
    test::TempFolder temp;
    EnvOverride runtime("XDG_RUNTIME_DIR", nullptr);
    EnvOverride home("HOME", (temp / "home").c_str());
    // The table below keeps a bare pointer into this string, so it has to be a named object that
    // outlives the loop. A temporary would leave the pointer dangling.
    const std::string own_cache = (temp / "cache").string();
    struct Case {
        const char* cache;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {nullptr, temp / "home" / ".cache" / "corvanta-runtime"},
        {own_cache.c_str(), temp / "cache" / "corvanta-runtime"},
        // A relative cache folder is not valid and is ignored.
        {"relative/cache", temp / "home" / ".cache" / "corvanta-runtime"},
    };
    for (const Case& c : cases) {
        EnvOverride cache("XDG_CACHE_HOME", c.cache);
        // The home and cache folders are not made beforehand, so the call has to create the
        // missing parents too. The last row meets the folder that the first one made, which must
        // be accepted again.
        const auto folder = platform::runtime_dir();
        ASSERT_TRUE(folder) << folder.error();
        EXPECT_EQ(*folder, c.expected);
        EXPECT_EQ(test::file_mode(*folder), 0700u);
        EXPECT_EQ(platform::runtime_dir_path(), c.expected);
    }
}

TEST(Folders, RuntimeFolderThatIsALinkIsRefused) {
    test::TempFolder temp;
    std::filesystem::create_directory(temp / "elsewhere");
    // The link leads to a proper folder of the same user, so a check that follows links would find
    // nothing wrong. The entry itself has to be examined.
    std::filesystem::create_directory_symlink(temp / "elsewhere", temp / "corvanta");
    EnvOverride runtime("XDG_RUNTIME_DIR", temp.path().c_str());
    const auto refused = platform::runtime_dir();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("is not a folder"), std::string::npos);
}

}  // namespace folders_test
}  // namespace
