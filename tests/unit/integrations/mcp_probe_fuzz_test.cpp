// The MCP answer and catalogue fuzz entry over its seed corpus and many deterministic mutations of
// it, so every run exercises what the libFuzzer target explores where that compiler exists.
#include <gtest/gtest.h>

#include <string>

#include "tests/fuzz/mcp_probe_entry.hpp"
#include "tests/unit/fuzz_replay.hpp"

namespace {
namespace mcp_probe_fuzz_test {

// JSON's structure, line ends, the members the readers look at, and bytes that are not UTF-8.
const std::string k_fragments[] = {
    "{", "}", "[", "]", ":", ",", "\"", "\\", "\n", "\r\n", " ", "\xEF\xBB\xBF", "\xC3", "\xE2\x82", "\xFF",
    std::string(1, '\0'), "data:", "event: x\n", "\"id\":1", "\"id\":1.0", "\"id\":\"1\"", "\"servers\":",
    "\"entry\":{}", "\"command\":\"\"", "\"url\":\"u\"", "\"error\":null", "\"code\":9223372036854775808",
    "${", "${K}", ":-", "}"};

constexpr auto one = corvanta::test::fuzz_one<corvanta::fuzz::mcp_probe_one>;

TEST(McpProbeFuzz, SeedsAndMutationsNeverFault) {
    EXPECT_GE(corvanta::test::fuzz_replay("mcp_probe", k_fragments, one), 3u);
    one(std::string(100000, '['));
    one("{\"id\":1,\"x\":" + std::string(5000, '[') + std::string(5000, ']') + "}");
    one(std::string(9000, '\xC3'));
}

}  // namespace mcp_probe_fuzz_test
}  // namespace
