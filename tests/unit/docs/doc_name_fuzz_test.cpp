// The typed-name fuzz entry over its seed corpus and many deterministic mutations of it.
#include <gtest/gtest.h>

#include <string>

#include "tests/fuzz/doc_name_entry.hpp"
#include "tests/unit/fuzz_replay.hpp"

namespace {
namespace doc_name_fuzz_test {

// Separators, the characters the rules remove, and white space of every kind.
const std::string k_fragments[] = {"/", "\\", "..", ".", " ", "\t", ":", "?", "\"", "<", "|", "\x7F", "\xC2\x85",
                                   "\xC2\xA0", "\xE3\x80\x80", "\xC3", "\xFF", "con", "C:\\", "\\\\", ".md"};

constexpr auto one = corvanta::test::fuzz_one<corvanta::fuzz::doc_name_one>;

TEST(DocNameFuzz, SeedsAndMutationsNeverLeaveTheirFolder) {
    EXPECT_GE(corvanta::test::fuzz_replay("doc_name", k_fragments, one), 5u);
    one(std::string(100000, '/') + "x");
    one(std::string(50000, '.') + "/" + std::string(50000, ' '));
}

}  // namespace doc_name_fuzz_test
}  // namespace
