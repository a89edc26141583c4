// libFuzzer entry point for the capture PNG reader.
#include "tests/fuzz/capture_png_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return corvanta::fuzz::capture_png_one(data, size);
}
