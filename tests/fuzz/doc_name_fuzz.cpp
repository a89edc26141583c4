// libFuzzer entry point for the names typed for new documents.
#include "tests/fuzz/doc_name_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return corvanta::fuzz::doc_name_one(data, size);
}
