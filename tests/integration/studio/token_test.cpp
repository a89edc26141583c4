// The Studio token file: reuse, replacement, and a token that cannot be stored.
#include <sys/stat.h>

#include <regex>

#include <gtest/gtest.h>

#include "host/log/log.hpp"
#include "host/studio/token.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using test::RingMark;
using test::TempFolder;

namespace {
namespace token_test {

// Checks how the Studio token is loaded from its file, each test working in a temporary folder of
// its own. A test prepares the path, calls the loader, then compares the returned token with what
// is on disk. Stored tokens are built from 'k', which is no hex digit, so a kept token can never
// pass for a generated one of 48 lowercase hex digits.
bool fresh_token(const std::string& token) {
    return std::regex_match(token, std::regex("^[0-9a-f]{48}$"));
}

ino_t inode_of(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

class StudioToken : public ::testing::Test {
protected:
    void SetUp() override { host::log_init("info", "1"); }
    TempFolder temp;
    std::filesystem::path path = temp / "studio-token";
};

TEST_F(StudioToken, ShortOrInvalidTokenIsReplacedAndWrittenBack) {
    // The first value is too short at 31 characters. The second has 41 bytes, and the next test
    // accepts its 40 'k' alone, so the last byte is what gets it refused.
    for (const std::string& stored : {std::string(31, 'k'), std::string(40, 'k') + "\xff"}) {
        test::file_write(path, stored);
        const std::string token = host::studio_token_load(path);
        EXPECT_TRUE(fresh_token(token)) << token;
        EXPECT_EQ(test::file_text(path), token);
        EXPECT_EQ(test::file_mode(path), 0600u);
    }
}

TEST_F(StudioToken, LongEnoughTokenIsUsedTrimmedAndTheFileLeftAlone) {
    const std::string stored(40, 'k');
    test::file_write(path, stored + "\n");
    // Equal text would not reveal a file rewritten with the same content through a rename; a
    // changed inode does.
    const ino_t inode = inode_of(path);
    EXPECT_EQ(host::studio_token_load(path), stored);
    EXPECT_EQ(test::file_text(path), stored + "\n");
    EXPECT_EQ(inode_of(path), inode);
}

TEST_F(StudioToken, MissingFileGetsANewTokenThatLaterRunsReuse) {
    // Neither parent folder exists yet, so the load has to create them, the inner one with mode
    // 0700.
    const auto nested = temp / "config" / "Corvanta" / "studio-token";
    const std::string first = host::studio_token_load(nested);
    EXPECT_TRUE(fresh_token(first));
    EXPECT_EQ(test::file_text(nested), first);
    EXPECT_EQ(test::file_mode(temp / "config" / "Corvanta"), 0700u);
    EXPECT_EQ(host::studio_token_load(nested), first);

    std::filesystem::remove(nested);
    const std::string second = host::studio_token_load(nested);
    EXPECT_TRUE(fresh_token(second));
    EXPECT_NE(second, first);
}

TEST_F(StudioToken, TokenThatCannotBeStoredIsStillGivenAfterOneErrorLine) {
    // A regular file in the place of the parent folder makes storing fail whatever the user's
    // permissions are.
    test::file_write(temp / "blocker", "a file where the folder should be");
    RingMark mark;
    const std::string token = host::studio_token_load(temp / "blocker" / "studio-token");
    EXPECT_TRUE(fresh_token(token));
    const auto errors = mark.lines_with({"ERROR Corvanta::integrations could not store the studio token"});
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(mark.lines_with({}).size(), 1u);
}

}  // namespace token_test
}  // namespace
