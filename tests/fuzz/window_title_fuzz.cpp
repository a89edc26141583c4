// libFuzzer entry point for window titles.
#include "tests/fuzz/window_title_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return corvanta::fuzz::window_title_one(data, size);
}
