// The Codex TOML fuzz entry over its seed corpus and many deterministic mutations of it, so every
// run exercises what the libFuzzer target explores where that compiler exists.
#include <gtest/gtest.h>

#include <string>

#include "tests/fuzz/codex_toml_entry.hpp"
#include "tests/unit/fuzz_replay.hpp"

namespace {
namespace codex_toml_fuzz_test {

// TOML's structural characters, line endings, and keys and headers that almost name our entry.
const std::string k_fragments[] = {
    "[", "]", "[[", "]]", "{", "}", "=", ",", ".", "#", "\"", "'", "'''", "\"\"\"", "\\", "\n", "\r\n", "\r", " ",
    "\t", "\xEF\xBB\xBF", "\xC3", "\xFF", std::string(1, '\0'), "nan", "1979-05-27 07:32:00", "\\u0063", "mcp_servers",
    "corvanta", "mcp_servers.", "corvanta.", "[mcp_servers]\n", "[mcp_servers.corvanta]\n", "\"corvanta\" = ",
    "command = \"/opt/Corvanta \\\"x\\\"/corvanta\\\\\xC3\xA9\"\n", "args = [\"--mcp-stdio\"]\n"};

constexpr auto one = corvanta::test::fuzz_one<corvanta::fuzz::codex_toml_one>;

TEST(CodexTomlFuzz, SeedsAndMutationsNeverFault) {
    EXPECT_GE(corvanta::test::fuzz_replay("codex_toml", k_fragments, one), 5u);
    std::string header = "[a";
    for (int i = 0; i < 100000; ++i)
        header += ".a";
    one(header + "]\n");
    one("x = " + std::string(100000, '[') + std::string(100000, ']'));
    one("x = " + std::string(5000, '{') + "a = 1" + std::string(5000, '}'));
    one("mcp_servers = { " + std::string(50000, ' ') + "}");
}

}  // namespace codex_toml_fuzz_test
}  // namespace
