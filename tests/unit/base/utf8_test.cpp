// UTF-8 validity and lossy conversion, which decide what counts as text in files and paths.
#include <gtest/gtest.h>

#include "core/base/utf8.hpp"

using namespace corvanta::core;

namespace {
namespace utf8_test {

TEST(Utf8, ValidityRefusesOverlongsSurrogatesAndTruncation) {
    EXPECT_TRUE(utf8_valid(""));
    EXPECT_TRUE(utf8_valid("plain \u00e9 \u65e5 \U0001F600"));
    for (const char* bad : {"\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                            "\xe6\x97", "\x80", "\xff"})
        EXPECT_FALSE(utf8_valid(bad)) << bad;
}

TEST(Utf8, LossyReplacesEachMaximalInvalidPart) {
    EXPECT_EQ(utf8_lossy("a\xff" "b"), "a\ufffd" "b");
    // A truncated three-byte sequence is one replacement, not two.
    EXPECT_EQ(utf8_lossy("\xe6\x97" "x"), "\ufffd" "x");
    EXPECT_EQ(utf8_lossy("\xed\xa0\x80"), "\ufffd\ufffd\ufffd");
    EXPECT_EQ(utf8_lossy("\u00e9"), "\u00e9");
}

}  // namespace utf8_test
}  // namespace
