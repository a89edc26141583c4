// The plugin source fuzz entry over its seed corpus and many deterministic mutations of it.
#include <gtest/gtest.h>

#include <string>

#include "tests/fuzz/plugin_source_entry.hpp"
#include "tests/unit/fuzz_replay.hpp"

namespace {
namespace plugin_source_fuzz_test {

// The parts a copied link or an archive's entry name is made of.
const std::string k_fragments[] = {"/", "//", "\\", ":", "@", "..", ".", ".git", "tree", "blob", "plugin.json",
                                   "https://", "http://", "github.com/", "www.", " ", "%2e", "?", "#", "C:",
                                   std::string("\0", 1), "\xC3\xA9", "\xFF"};

constexpr auto one = corvanta::test::fuzz_one<corvanta::fuzz::plugin_source_one>;

TEST(PluginSourceFuzz, SeedsAndMutationsNeverFault) {
    EXPECT_GE(corvanta::test::fuzz_replay("plugin_source", k_fragments, one), 3u);
    one(std::string(100000, '/'));
    one("acme/" + std::string(100000, 'a'));
}

}  // namespace plugin_source_fuzz_test
}  // namespace
