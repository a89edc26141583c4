// libFuzzer entry point for hook bodies and the hook port file.
#include "tests/fuzz/hook_body_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return corvanta::fuzz::hook_body_one(data, size);
}
