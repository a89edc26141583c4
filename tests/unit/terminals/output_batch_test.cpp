// Terminal output gathered per window and session for one delivery.
#include <gtest/gtest.h>

#include "core/terminals/output_batch.hpp"

using corvanta::core::OutputBatch;

namespace {
namespace output_batch_test {

// Fills a batch with chunks of terminal output, takes it whole and checks how it was grouped:
// first by window label, then by session id. Taking hands over the windows and leaves the batch
// empty, so the next append counts as a first one again. This helper reduces a window to its part
// ids, so that a test can compare the order alone.
std::vector<std::string> ids_of(const OutputBatch::Window& window) {
    std::vector<std::string> ids;
    for (const auto& part : window.parts)
        ids.push_back(part.id);
    return ids;
}


TEST(OutputBatch, ChunksOfOneSessionJoinInOrderAndOnlyTheFirstAppendAsksForATake) {
    OutputBatch batch;
    EXPECT_TRUE(batch.append("main", "t1", "ab", 2));
    EXPECT_FALSE(batch.append("main", "t2", "x", 1));
    EXPECT_FALSE(batch.append("main", "t1", "cd", 3));
    EXPECT_FALSE(batch.append("main", "t1", "", 0));
    auto taken = batch.take();
    ASSERT_EQ(taken.size(), 1u);
    ASSERT_EQ(taken[0].parts.size(), 2u);
    // t1 was appended first but comes second, because its joined output is larger than the single
    // byte of t2.
    EXPECT_EQ(taken[0].parts[1].id, "t1");
    EXPECT_EQ(taken[0].parts[1].data, "abcd");
    // The count is the sum of the counts passed in, 2 + 3 + 0, and is not derived from the 4 bytes
    // of data.
    EXPECT_EQ(taken[0].parts[1].count, 5u);
    EXPECT_TRUE(batch.empty());
    EXPECT_TRUE(batch.append("main", "t1", "e", 1)) << "a taken batch starts afresh";
    EXPECT_EQ(batch.take()[0].parts[0].data, "e");
}

TEST(OutputBatch, WindowsStayApartAndTheSmallestOutputOfAWindowGoesFirst) {
    OutputBatch batch;
    batch.append("main", "flood", std::string(65536, 'y'), 65536);
    batch.append("popout-1", "t9", "only here", 9);
    batch.append("main", "echo", "x", 1);
    batch.append("main", "other", std::string(4096, 'z'), 4096);
    batch.append("main", "same", "x", 1);
    auto taken = batch.take();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].label, "main");
    // echo and same tie at one byte and keep their append order; 4096 and 65536 bytes follow.
    EXPECT_EQ(ids_of(taken[0]), (std::vector<std::string>{"echo", "same", "other", "flood"}));
    EXPECT_EQ(taken[1].label, "popout-1");
    EXPECT_EQ(ids_of(taken[1]), (std::vector<std::string>{"t9"}));
}

}  // namespace output_batch_test
}  // namespace
