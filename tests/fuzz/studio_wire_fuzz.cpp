// libFuzzer entry point for what a Studio plugin sends the link.
#include "tests/fuzz/studio_wire_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return corvanta::fuzz::studio_wire_one(data, size);
}
