#include "core/media/stash_data.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include "core/base/ascii.hpp"
#include "core/media/size_text.hpp"

namespace corvanta::core {

namespace {

// libsodium 1.0.18 reads a byte above 0x7F as a letter where char is signed, so the alphabet is
// checked before the library decodes; the library then judges the padding and the final bits.
bool base64_alphabet(std::string_view data) {
    for (char c : data)
        if (!ascii_alnum(c) && c != '+' && c != '/' && c != '=')
            return false;
    return true;
}

}  // namespace

StashBytes stash_decode(std::string_view data) {
    const std::string limit = size_text(stash_byte_limit);
    if (data.size() > stash_text_limit)
        return {{}, MediaFailure{"E2BIG", fmt::format("that is bigger than the {} a paste can carry. Save it to a file "
                                                      "and drop that in instead",
                                                      limit)}};

    const MediaFailure unreadable{"EDATA", "that clipboard image could not be read"};
    if (!base64_alphabet(data))
        return {{}, unreadable};
    std::string bytes(data.size() / 4 * 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // No characters to ignore: a "=" before the end stops the decoder short of it.
    const int decoded = sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), data.data(),
                                          data.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL);
    if (decoded != 0 || end != data.data() + data.size())
        return {{}, unreadable};
    bytes.resize(length);

    if (bytes.empty())
        return {{}, MediaFailure{"EEMPTY", "there was nothing on the clipboard to save"}};
    if (bytes.size() > stash_byte_limit)
        return {{}, MediaFailure{"E2BIG", fmt::format("that is {} — too big to paste, where {} is the limit. Save it "
                                                      "to a file and drop that in instead",
                                                      size_text(bytes.size()), limit)}};
    return {std::move(bytes), std::nullopt};
}

}  // namespace corvanta::core
