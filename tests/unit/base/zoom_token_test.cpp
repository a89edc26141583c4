// The zoom factor read from the setting, and the rules for random and stored tokens.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/base/token.hpp"
#include "core/settings/zoom.hpp"

using namespace corvanta::core;

namespace {
namespace zoom_token_test {

// Checks the zoom setting and the token helpers through plain calls that share no state. Finite
// zoom numbers are clamped to 0.5 to 3.0, and every other listed value reads as 1.0. Stored tokens
// are trimmed first, then refused when shorter than 32 bytes or not valid UTF-8.
TEST(Zoom, FiniteNumbersAreKeptWithinRangeOthersAreOne) {
    const std::pair<Json, double> cases[] = {
        {10, 3.0},       {0.1, 0.5},         {"1.5", 1.0},     {2, 2.0},
        {1.25, 1.25},    {0.5, 0.5},         {3.0, 3.0},       {-1, 0.5},
        {true, 1.0},     {nullptr, 1.0},     {Json::array(), 1.0},
        {std::numeric_limits<double>::quiet_NaN(), 1.0},
        {std::numeric_limits<double>::infinity(), 1.0},
    };
    for (const auto& [value, zoom] : cases)
        EXPECT_EQ(zoom_from_setting(&value), zoom) << value.dump();
    // No value at all gives the same 1.0 as a JSON null.
    EXPECT_EQ(zoom_from_setting(nullptr), 1.0);
}

TEST(Token, HexIsLowerCaseTwoCharactersPerByte) {
    const std::uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(hex_lower(bytes), "000fa5ff");
    EXPECT_EQ(hex_lower({}), "");
}

TEST(Token, StoredTokenNeedsThirtyTwoBytesAfterTrimming) {
    const std::string t31(31, 'k');
    const std::string t32(32, 'k');
    const std::string t40(40, 'k');
    EXPECT_EQ(stored_token_accept(t31), std::nullopt);
    EXPECT_EQ(stored_token_accept(t32), t32);
    EXPECT_EQ(stored_token_accept(t40 + "\n"), t40);
    EXPECT_EQ(stored_token_accept(" \t" + t32 + "\r\n"), t32);
    // U+3000 takes three bytes, so left untrimmed this would count 34 and pass the length rule.
    EXPECT_EQ(stored_token_accept(t31 + "\u3000"), std::nullopt);  // trimmed as white space
    EXPECT_EQ(stored_token_accept(t31 + "\u00e9"), t31 + "\u00e9");  // 33 bytes: bytes count
    // At 41 bytes the length is enough, so the refusal comes from the bad byte alone.
    EXPECT_EQ(stored_token_accept(t40 + "\xff"), std::nullopt);      // not valid text
    EXPECT_EQ(stored_token_accept(""), std::nullopt);
}

}  // namespace zoom_token_test
}  // namespace
