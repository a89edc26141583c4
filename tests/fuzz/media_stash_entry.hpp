// One input for the pasted-image store's decoder, a suggested name and the base64 text split at
// the first NUL, shared by the libFuzzer target and the unit test that replays seeds and their
// mutations. A name that could leave the store, a lax decode or a raster file called SVG aborts.
#pragma once

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/utf8.hpp"
#include "core/media/stash_content.hpp"
#include "core/media/stash_data.hpp"
#include "core/media/stash_name.hpp"

namespace corvanta::fuzz {

inline bool stash_kept_extension(std::string_view extension) {
    for (std::string_view kept : {"png", "jpg", "jpeg", "gif", "webp", "avif", "svg"})
        if (extension == kept)
            return true;
    return false;
}

inline void stash_name_check(std::string_view suggested) {
    const core::StashName name = core::stash_name_of(suggested);
    if (name.stem.empty() || name.stem.size() > core::stash_stem_limit || !core::utf8_valid(name.stem))
        std::abort();
    if (name.stem.front() == ' ' || name.stem.back() == ' ' || name.stem.find_first_of("/\\.\0", 0, 4) != std::string::npos)
        std::abort();
    if (!stash_kept_extension(name.extension))
        std::abort();
    const std::string file = core::stash_file_name(name, 1734180000123, 2);
    if (file.size() > 255 || file.find('/') != std::string::npos)
        std::abort();
}

inline void stash_data_check(std::string_view data) {
    const core::StashBytes decoded = core::stash_decode(data);
    if (decoded.failure) {
        const std::string& code = decoded.failure->code;
        if (code != "EDATA" && code != "EEMPTY" && code != "E2BIG")
            std::abort();
        return;
    }
    if (decoded.bytes.empty() || decoded.bytes.size() > core::stash_byte_limit)
        std::abort();
    // Strict: only the one canonical text of the bytes decodes.
    std::string again(sodium_base64_ENCODED_LEN(decoded.bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(again.data(), again.size(), reinterpret_cast<const unsigned char*>(decoded.bytes.data()),
                      decoded.bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    again.pop_back();
    if (again != data)
        std::abort();
    for (std::string_view named : {"png", "svg", "jpeg"}) {
        const std::string_view stored = core::stash_extension(named, decoded.bytes);
        if (!stash_kept_extension(stored))
            std::abort();
        if (stored == "svg" && core::image_signature_extension(decoded.bytes) != "svg")
            std::abort();
    }
}

inline int media_stash_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\0');
    stash_name_check(input.substr(0, cut));
    stash_data_check(cut == std::string_view::npos ? input : input.substr(cut + 1));
    return 0;
}

}  // namespace corvanta::fuzz
