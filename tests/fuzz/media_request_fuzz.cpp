// libFuzzer entry point for the media endpoint's Range and address readers.
#include "tests/fuzz/media_request_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return corvanta::fuzz::media_request_one(data, size);
}
