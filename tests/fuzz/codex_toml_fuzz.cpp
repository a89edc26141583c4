// libFuzzer entry point for the edits of Codex's TOML configuration.
#include "tests/fuzz/codex_toml_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return corvanta::fuzz::codex_toml_one(data, size);
}
