// The bytes of a paste: the longest base64 text taken, strict decoding, and the size limits with
// the sentences the page shows for them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/media/media_reply.hpp"

namespace corvanta::core {

// The padded base64 length of `stash_byte_limit` bytes.
inline constexpr std::size_t stash_text_limit = 44'739'244;
inline constexpr std::size_t stash_byte_limit = 33'554'432;

struct StashBytes {
    std::string bytes;
    std::optional<MediaFailure> failure;  // E2BIG, EDATA or EEMPTY
};

// The standard alphabet with "=" padding and nothing else: no white space, no line breaks, no
// missing or extra padding. A text over the length limit is refused before anything is decoded.
StashBytes stash_decode(std::string_view data);

}  // namespace corvanta::core
