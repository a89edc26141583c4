// The plugin manifest fuzz entry over its seed corpus and many deterministic mutations of it.
#include <gtest/gtest.h>

#include <string>

#include "tests/fuzz/plugin_manifest_entry.hpp"
#include "tests/unit/fuzz_replay.hpp"

namespace {
namespace manifest_fuzz_test {

// Structural characters and the text a hand-edited manifest holds.
const std::string k_fragments[] = {"{", "}", "[", "]", "\"", ",", ":", "null", "1.0", "-", "_", "..", "/", "\\",
                                   "\xEF\xBB\xBF", "\xC3", "\xFF", "9223372036854775808", "\"slot\":", "http://",
                                   "@", "[::1]", "\"tools\":", "\"tiles\":"};

constexpr auto one = corvanta::test::fuzz_one<corvanta::fuzz::plugin_manifest_one>;

TEST(PluginManifestFuzz, SeedsAndMutationsNeverFault) {
    EXPECT_GE(corvanta::test::fuzz_replay("plugin_manifest", k_fragments, one), 3u);
    one(std::string(100000, '['));
    one(std::string(5000, '{') + "\"a\":" + std::string(5000, '['));
}

}  // namespace manifest_fuzz_test
}  // namespace
