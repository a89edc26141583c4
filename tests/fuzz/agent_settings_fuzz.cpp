// libFuzzer entry point for agents' settings files and the hook edits.
#include "tests/fuzz/agent_settings_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return corvanta::fuzz::agent_settings_one(data, size);
}
