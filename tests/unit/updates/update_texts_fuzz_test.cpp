// The update texts' fuzz entry over its seed corpus and many deterministic mutations of it.
#include <gtest/gtest.h>

#include <string>

#include "tests/fuzz/update_texts_entry.hpp"
#include "tests/unit/fuzz_replay.hpp"

namespace {
namespace update_texts_fuzz_test {

// Headings, bullets, the em dash whole and cut, the bold marks, and version separators.
const std::string k_fragments[] = {"\n", "\r\n", "## ", "#", "- ", "**", "\xE2\x80\x94", "\xE2\x80", "-", "+", ".",
                                   "untrusted comment:", "=", "0", "99999999999999999999", "rc", " "};

constexpr auto one = corvanta::test::fuzz_one<corvanta::fuzz::update_texts_one>;

TEST(UpdateTextsFuzz, SeedsAndMutationsKeepTheRules) {
    EXPECT_GE(corvanta::test::fuzz_replay("update_texts", k_fragments, one), 4u);
    one(std::string(100000, '#'));
    one("## " + std::string(100000, '.') + "\n- " + std::string(100000, '*'));
    one(std::string(50000, '.') + "\n" + std::string(50000, '-'));
}

}  // namespace update_texts_fuzz_test
}  // namespace
