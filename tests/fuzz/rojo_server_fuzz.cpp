// libFuzzer entry point for what a Rojo server and the Rojo plugin's settings hand the dashboard.
#include "tests/fuzz/rojo_server_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return corvanta::fuzz::rojo_server_one(data, size);
}
