// File-name stems from display names: runs collapse, the length is capped, device names are
// made safe.
#include <gtest/gtest.h>

#include "core/base/file_slug.hpp"

using namespace corvanta::core;

namespace {
namespace file_slug_test {

struct SlugCase {
    std::string name;
    std::optional<std::string> expected;
};

TEST(FileSlug, RunsOfOtherCharactersBecomeOneDash) {
    const SlugCase cases[] = {
        {"Work", "work"},
        {"My Work  Account", "my-work-account"},
        {"  --Hello__World!! ", "hello-world"},
        {"Team 42", "team-42"},
        {"Café Über", "caf-ber"},     // non-ASCII letters are separators, not letters
        {"été", "t"},
        {"日本語", std::nullopt},
        {"!!!", std::nullopt},
        {"", std::nullopt},
    };
    for (const SlugCase& test : cases)
        EXPECT_EQ(file_slug(test.name, "-account"), test.expected) << test.name;
}

TEST(FileSlug, DeviceNamesGetTheSuffix) {
    const SlugCase cases[] = {
        {"Con", "con-account"}, {"NUL", "nul-account"}, {"aux", "aux-account"}, {"prn", "prn-account"},
        {"COM1", "com1-account"}, {"lpt9", "lpt9-account"}, {"con!", "con-account"},
        {"com0", "com0"}, {"com10", "com10"}, {"lpt", "lpt"}, {"cons", "cons"}, {"con 1", "con-1"},
    };
    for (const SlugCase& test : cases)
        EXPECT_EQ(file_slug(test.name, "-account"), test.expected) << test.name;
    EXPECT_EQ(file_slug("nul", "-plan"), "nul-plan");
}

TEST(FileSlug, StopsAtFortyEightCharactersThenDropsTrailingDashes) {
    EXPECT_EQ(file_slug(std::string(60, 'a'), "-account"), std::string(48, 'a'));
    // The dash that fills place 48 is dropped afterwards; nothing after it is taken.
    EXPECT_EQ(file_slug(std::string(47, 'a') + " bcd", "-account"), std::string(47, 'a'));
    EXPECT_EQ(file_slug(std::string(46, 'a') + " bcd", "-account"), std::string(46, 'a') + "-b");
    // Leading separators take no room.
    EXPECT_EQ(file_slug("   " + std::string(50, 'Z'), "-account"), std::string(48, 'z'));
}

}  // namespace file_slug_test
}  // namespace
