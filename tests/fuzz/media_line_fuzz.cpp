// libFuzzer entry point for the media helper's line readers.
#include "tests/fuzz/media_line_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return corvanta::fuzz::media_line_one(data, size);
}
