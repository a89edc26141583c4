// libFuzzer entry point for transcript lines and the usage index.
#include "tests/fuzz/usage_line_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return corvanta::fuzz::usage_line_one(data, size);
}
