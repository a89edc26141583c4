// The media request fuzz entry over its seeds and many deterministic mutations of them, so every
// run exercises what the libFuzzer target explores where that compiler exists.
#include <gtest/gtest.h>

#include <string>

#include "tests/fuzz/media_request_entry.hpp"
#include "tests/unit/fuzz_replay.hpp"

namespace {
namespace media_request_fuzz_test {

const std::string k_fragments[] = {"bytes=", "-", ",", " ", "\t", "0", "9", "18446744073709551616", "%", "%2F",
                                   "%00", "%zz", "/", "?", "?v=", "+", "\xC3", "\xFF"};

constexpr auto one = corvanta::test::fuzz_one<corvanta::fuzz::media_request_one>;

TEST(MediaRequestFuzz, SeedsAndMutationsNeverFault) {
    EXPECT_GE(corvanta::test::fuzz_replay("media_request", k_fragments, one), 5u);
    one("bytes=" + std::string(100000, '9') + "-" + std::string(100000, '9'));
    one("/k/" + std::string(100000, '%'));
}

}  // namespace media_request_fuzz_test
}  // namespace
