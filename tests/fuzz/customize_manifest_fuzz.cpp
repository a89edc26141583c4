// libFuzzer entry point for the pack manifest reader.
#include "tests/fuzz/customize_manifest_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return corvanta::fuzz::customize_manifest_one(data, size);
}
