// The images a page attaches to a user turn: how the command's `images` argument is read and the
// size bounds the Messages API holds them to.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/chat/lines.hpp"

namespace corvanta::core {

// Inclusive bounds on an image's base64 text, in bytes.
inline constexpr std::size_t chat_image_min_base64 = 344;
inline constexpr std::size_t chat_image_max_base64 = 5'600'000;

inline constexpr std::string_view chat_image_small_text = "that image is too small to send \u2014 the API rejects it";
inline constexpr std::string_view chat_image_large_text = "that image is too large to send";

// `images` absent, null or a list (the router refuses any other kind). Each element: an object's
// string "base64" (else empty) and string "mediaType" (else "image/png"); any other element is an
// empty image. The first image out of bounds fails the whole send with its text.
Result<std::vector<ChatImage>> chat_images_read(const std::optional<Json>& images);

}  // namespace corvanta::core
