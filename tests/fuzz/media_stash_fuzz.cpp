// libFuzzer entry point for the pasted-image store's names and base64 data.
#include "tests/fuzz/media_stash_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return corvanta::fuzz::media_stash_one(data, size);
}
