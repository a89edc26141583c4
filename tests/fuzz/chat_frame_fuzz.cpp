// libFuzzer entry point for the chat frame reader.
#include "tests/fuzz/chat_frame_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return corvanta::fuzz::chat_frame_one(data, size);
}
