// What a media tile may open: each kind's size limit, the four ways a probe fails and the
// description `MediaInfo` of a file that passed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/media/media_reply.hpp"

namespace corvanta::core {

inline constexpr std::uint64_t media_image_limit = 64ull << 20;
inline constexpr std::uint64_t media_video_limit = 4ull << 30;
inline constexpr std::uint64_t media_audio_limit = 512ull << 20;
inline constexpr std::uint64_t media_pdf_limit = 256ull << 20;

// The largest file of a kind ("image", "video", "audio", "pdf"); nothing for any other word.
std::optional<std::uint64_t> media_size_limit(std::string_view kind);

// The name a probe's messages carry: the path's last component as given, invalid bytes replaced.
std::string media_message_name(std::string_view path);

// The kind's word, or ENOTMEDIA; decided on the name before the disk is touched.
struct MediaKindCheck {
    std::optional<std::string_view> kind;
    std::optional<MediaFailure> failure;
};
MediaKindCheck media_probe_kind(std::string_view path);

// What the disk said of the path, links followed.
struct MediaFileFacts {
    bool regular = false;
    std::uint64_t size = 0;
    double mtime_ms = 0;
};

// ENOENT when nothing regular is there, E2BIG past the kind's limit (the limit itself passes).
std::optional<MediaFailure> media_probe_file(std::string_view name, std::string_view kind,
                                             const std::optional<MediaFileFacts>& facts);

// ESCOPE with the shell's description of why the file could not be admitted.
MediaFailure media_scope_failure(std::string_view reason);

// MediaInfo: path, name, kind, size, sizeText, mtimeMs (always a floating-point number).
Json media_info(std::string_view path, std::string_view kind, const MediaFileFacts& facts);

}  // namespace corvanta::core
