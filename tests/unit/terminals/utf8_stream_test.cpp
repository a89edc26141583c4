// Terminal output decoded block by block.
#include <gtest/gtest.h>

#include "core/terminals/utf8_stream.hpp"

using corvanta::core::utf8_decode_block;
using corvanta::core::utf8_decode_rest;

// Decodes terminal output block by block, with a carry string owned by the caller that holds the
// bytes of a character cut off at the end of a block. The next block is read as if it followed the
// carry, so the same string goes into each call, and the rest function empties it at the end of
// the stream.
TEST(Utf8Stream, SplitCharacterArrivesWholeInTheSecondBlock) {
    std::string carry;
    EXPECT_EQ(utf8_decode_block(carry, "price \xe2\x82"), "price ");
    EXPECT_EQ(carry, "\xe2\x82");
    EXPECT_EQ(utf8_decode_block(carry, "\xac!"), "\xe2\x82\xac!");
    EXPECT_TRUE(carry.empty());
}

TEST(Utf8Stream, IncompleteOnlyBlockYieldsNothing) {
    std::string carry;
    EXPECT_EQ(utf8_decode_block(carry, "\xf0\x9f"), "");
    EXPECT_EQ(utf8_decode_block(carry, "\x98"), "");
    EXPECT_EQ(utf8_decode_block(carry, "\x80"), "\xf0\x9f\x98\x80");
}

TEST(Utf8Stream, InvalidBytesBecomeReplacementAndTheEndIsFlushed) {
    struct Case {
        std::string block;
        std::string decoded;
        // Only a start that could still become a valid character is held back, such as e2; ff and
        // c0 are replaced at once.
        std::string carried;
    } cases[] = {
        {"a\xff" "b", "a\xef\xbf\xbd" "b", ""},
        {"a\xed\xa0", "a\xef\xbf\xbd\xef\xbf\xbd", ""},  // a surrogate start is never completed
        {"\xc0", "\xef\xbf\xbd", ""},
        {"x\xe2", "x", "\xe2"},
    };
    for (const auto& c : cases) {
        std::string carry;
        EXPECT_EQ(utf8_decode_block(carry, c.block), c.decoded);
        EXPECT_EQ(carry, c.carried);
    }
    std::string carry = "\xe2\x82";
    // The two pending bytes form one cut character, so they give one replacement character, not
    // two.
    EXPECT_EQ(utf8_decode_rest(carry), "\xef\xbf\xbd");
    EXPECT_TRUE(carry.empty());
}
