// libFuzzer entry point for the readers of MCP servers' answers and catalogue copies.
#include "tests/fuzz/mcp_probe_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return corvanta::fuzz::mcp_probe_one(data, size);
}
