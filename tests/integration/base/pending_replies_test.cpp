// Host → page questions: identifiers, one answer each, time-outs and late answers.
#include <gtest/gtest.h>

#include <thread>

#include "host/base/pending_replies.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;

// Each registry keeps its own counter, so an identifier means something only together with the
// registry that issued it.
TEST(PendingReplies, RegistriesCountFromOneIndependently) {
    host::PendingReplies bridge;
    host::PendingReplies views;
    EXPECT_EQ(bridge.open().id, 1u);
    EXPECT_EQ(views.open().id, 1u);
    EXPECT_EQ(bridge.open().id, 2u);
}

TEST(PendingReplies, AnswerFromAnotherThreadWakesTheWaiter) {
    host::PendingReplies replies;
    auto request = replies.open();
    // The answer may arrive before or during the wait below, and the slot has to deliver it in
    // both cases.
    std::thread page([&] { replies.resolve(request.id, core::Json{{"data", 7}}); });
    auto answer = request.slot->wait_for(test::ceiling(5s));
    // Joined before the assertion, because a failed ASSERT leaves the test at once and destroying
    // a joinable thread ends the process.
    page.join();
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["data"], 7);
}

TEST(PendingReplies, OnlyTheFirstAnswerCountsAndLateOrUnknownOnesAreDropped) {
    host::PendingReplies replies;
    auto first = replies.open();
    replies.resolve(first.id, "one");
    replies.resolve(first.id, "two");
    // The answer is already in the slot, so a wait of zero is enough to read it.
    EXPECT_EQ(first.slot->wait_for(0ms), core::Json("one"));

    auto timed_out = replies.open();
    EXPECT_FALSE(timed_out.slot->wait_for(20ms));
    // Once cancelled, the identifier is retired, and the late answer below must not fill the slot.
    replies.cancel(timed_out.id);
    replies.resolve(timed_out.id, "late");
    EXPECT_FALSE(timed_out.slot->wait_for(0ms));

    replies.resolve(999, "never issued");
    auto next = replies.open();
    // Two requests were opened before this one. Resolving 999 did not move the counter.
    EXPECT_EQ(next.id, 3u);
}

TEST(PendingReplies, CancelClosesTheSlotAtOnce) {
    host::PendingReplies replies;
    auto request = replies.open();
    std::thread canceller([&] {
        // Gives the main thread time to be inside wait_for when the cancel comes.
        std::this_thread::sleep_for(20ms);
        replies.cancel(request.id);
    });
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(request.slot->wait_for(test::ceiling(10s)));
    canceller.join();
    // The wait could last twice this bound, so staying under it shows that the cancel ended it and
    // not the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, test::ceiling(5s));
}
