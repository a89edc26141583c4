/*
 * Finds a file's media type from its name alone, by looking the extension up in a fixed table; the
 * contents are not examined.
 */
#include "core/media/media_type.hpp"

#include <array>
#include <utility>

#include "core/base/ascii.hpp"

namespace corvanta::core {

namespace {

// The count is part of the array's type, so adding a pair means raising it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> k_types{{
    {"png", "image/png"},       {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},  {"gif", "image/gif"},
    {"webp", "image/webp"},     {"avif", "image/avif"},     {"svg", "image/svg+xml"}, {"mp4", "video/mp4"},
    {"webm", "video/webm"},     {"mp3", "audio/mpeg"},      {"wav", "audio/wav"},    {"ogg", "audio/ogg"},
    {"flac", "audio/flac"},     {"pdf", "application/pdf"},
}};

}  // namespace

std::string_view media_type_of(std::string_view path) {
    // Folders are cut off first, so the dot in "/a.b/file" is not taken for an extension.
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // ".png" fails on `dot > 0` and "name." on the last test; "a.tar.PNG" passes with "PNG".
    if (dot != std::string_view::npos && dot > 0 && dot + 1 < name.size()) {
        const std::string_view extension = name.substr(dot + 1);
        for (const auto& [known, type] : k_types)
            if (ascii_equal_folded(extension, known))
                return type;
    }
    return "application/octet-stream";
}

}  // namespace corvanta::core
