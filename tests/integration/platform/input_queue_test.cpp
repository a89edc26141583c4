// The input queue of a terminal: the bound, the urgent lane, and writes that stop anywhere.
#include <gtest/gtest.h>

#include "platform/process/input_queue.hpp"

using corvanta::platform::InputQueue;

namespace {
namespace input_queue_test {

// Drains the queue `step` bytes at a time, as a terminal that takes little at a time would.
std::string drained(InputQueue& queue, std::size_t step) {
    std::string out;
    while (!queue.empty()) {
        auto front = queue.front().substr(0, step);
        out += front;
        queue.consume(front.size());
    }
    return out;
}

TEST(InputQueue, BoundRefusesWholeInputAndKeepsWhatWaits) {
    struct Case {
        std::size_t queued;
        std::size_t more;
        bool taken;
    };
    const Case cases[] = {{0, 16, true}, {10, 6, true}, {10, 7, false}, {16, 1, false}, {0, 17, false}};
    for (const Case& row : cases) {
        SCOPED_TRACE(std::to_string(row.queued) + " + " + std::to_string(row.more));
        InputQueue queue(16);
        ASSERT_TRUE(queue.push(std::string(row.queued, 'a')));
        EXPECT_EQ(queue.push(std::string(row.more, 'b')), row.taken);
        EXPECT_EQ(drained(queue, 3), std::string(row.queued, 'a') + (row.taken ? std::string(row.more, 'b') : ""));
    }
}

TEST(InputQueue, UrgentBytesGoAheadInTheirOwnOrderAndNeverSplitACharacter) {
    InputQueue queue(64);
    ASSERT_TRUE(queue.push("ab\xe2\x82\xac" "cd"));  // a b € c d
    queue.consume(3);                                   // a, b and the first byte of €
    ASSERT_TRUE(queue.push_urgent("1", 0));
    ASSERT_TRUE(queue.push_urgent("2", 0));
    ASSERT_TRUE(queue.push("ef"));
    EXPECT_EQ(drained(queue, 1), "\x82\xac" "12cdef");

    // A full queue still takes Ctrl-C, up to the room it is given past the bound.
    InputQueue full(4);
    ASSERT_TRUE(full.push("abcd"));
    EXPECT_FALSE(full.push("e"));
    EXPECT_TRUE(full.push_urgent("\x03", 1));
    EXPECT_FALSE(full.push_urgent("\x03", 1));
    EXPECT_EQ(drained(full, 2), "\x03" "abcd");
}

TEST(InputQueue, LongDrainKeepsEveryByteInOrder) {
    InputQueue queue(1 << 20);
    std::string input;
    for (int i = 0; i < 300000; ++i)
        input.push_back(static_cast<char>('a' + i % 26));
    ASSERT_TRUE(queue.push(input));
    std::string out = drained(queue, 4093);
    EXPECT_TRUE(out == input);
    EXPECT_TRUE(queue.push("after"));
    EXPECT_EQ(drained(queue, 100), "after");
}

}  // namespace input_queue_test
}  // namespace
