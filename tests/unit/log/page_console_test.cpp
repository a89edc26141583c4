// The page console's gate and text: the rate a flood cannot pass, and lines that stay lines.
#include <gtest/gtest.h>

#include "core/log/page_console.hpp"

using namespace corvanta::core;

namespace {
namespace page_console_test {

TEST(PageConsoleGate, BurstPassesThenRateAndEveryRefusedLineIsCounted) {
    PageConsoleGate gate;
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(gate.admit(1000).pass) << i;
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(gate.admit(1000).pass);
    // 50 ms at 20 a second is one line, and it carries the count of the refused ones.
    EXPECT_FALSE(gate.admit(1049).pass);
    const auto verdict = gate.admit(1051);
    EXPECT_TRUE(verdict.pass);
    EXPECT_EQ(verdict.dropped, 8u);
    EXPECT_EQ(gate.admit(1200).dropped, 0u);
}

TEST(PageConsoleGate, RefillStopsAtTheBurstAndIgnoresAClockGoingBack) {
    PageConsoleGate gate;
    EXPECT_TRUE(gate.admit(0).pass);
    int passed = 0;
    for (int i = 0; i < 100; ++i)
        passed += gate.admit(3'600'000).pass;
    EXPECT_EQ(passed, 40);
    EXPECT_FALSE(gate.admit(10).pass);
}

TEST(PageConsoleGate, LinesThePageHeldBackAreAddedToTheCount) {
    PageConsoleGate gate;
    EXPECT_EQ(gate.admit(0, 25).dropped, 25u);
    EXPECT_EQ(gate.admit(1).dropped, 0u);
}

TEST(PageConsoleText, ControlCharactersAreShownAndLongTextIsClamped) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain text", "plain text"},
        {"one\ntwo\tthree", "one\\ntwo\\tthree"},
        {"\x1b[31mred\x7f\r", "\\x1b[31mred\\x7f\\x0d"},
        {"caf\u00e9 \u2713", "caf\u00e9 \u2713"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(page_console_text(in), out) << in;
    const std::string exact(page_console_chars, 'a');
    EXPECT_EQ(page_console_text(exact), exact);
    EXPECT_EQ(page_console_text(exact + std::string(100000, '\n')), exact + "\u2026");
}

}  // namespace page_console_test
}  // namespace
