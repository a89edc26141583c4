// The Rojo answer fuzz entry over its seed corpus and many deterministic mutations of it, so every
// run exercises what the libFuzzer target explores where that compiler exists.
#include <gtest/gtest.h>

#include <string>

#include "tests/fuzz/rojo_server_entry.hpp"
#include "tests/unit/fuzz_replay.hpp"

namespace {
namespace rojo_server_fuzz_test {

const std::string k_fragments[] = {"{", "}", "[", "]", "\"", ",", ":", "null", "1.5", "-1", "\xC3", "\xFF", "\\ud800",
                                   "\x81", "\x91", "\xa9sessionId", "\xc0", "\xcb", "\xd9\xff", "\xdf\xff\xff\xff\xff",
                                   "\"sessionId\":", "18446744073709551616"};

constexpr auto one = corvanta::test::fuzz_one<corvanta::fuzz::rojo_server_one>;

TEST(RojoServerFuzz, SeedsAndMutationsNeverFault) {
    EXPECT_GE(corvanta::test::fuzz_replay("rojo_server", k_fragments, one), 3u);
    one(std::string(100000, '\x91'));
    one("\x81\xa9sessionId\xcb\x7f\xf8\x00\x00\x00\x00\x00\x00");
}

}  // namespace rojo_server_fuzz_test
}  // namespace
