/*
 * Decides whether a file may open in a media tile and words the refusal when it may not. The kind
 * found from the name in `media_probe_kind` selects the size limit that `media_probe_file` applies
 * to facts its caller has already gathered. A file that passes is described by `media_info`.
 */
#include "core/media/media_probe.hpp"

#include <fmt/format.h>

#include "core/base/utf8.hpp"
#include "core/docs/doc_names.hpp"
#include "core/media/size_text.hpp"

namespace corvanta::core {

std::optional<std::uint64_t> media_size_limit(std::string_view kind) {
    if (kind == "image")
        return media_image_limit;
    if (kind == "video")
        return media_video_limit;
    if (kind == "audio")
        return media_audio_limit;
    if (kind == "pdf")
        return media_pdf_limit;
    return std::nullopt;
}

// Replacing bytes can make two different names look alike, so the result suits messages, not
// opening the file.
std::string media_message_name(std::string_view path) { return utf8_lossy(path_file_name(path)); }

MediaKindCheck media_probe_kind(std::string_view path) {
    if (const auto kind = media_kind_of(path))
        return {kind, std::nullopt};
    return {std::nullopt,
            MediaFailure{"ENOTMEDIA", fmt::format("{} is not a kind of file a tile can show", media_message_name(path))}};
}

std::optional<MediaFailure> media_probe_file(std::string_view name, std::string_view kind,
                                             const std::optional<MediaFileFacts>& facts) {
    // Missing facts and something that is not a regular file, such as a folder, get the same
    // answer.
    if (!facts || !facts->regular)
        return MediaFailure{"ENOENT", fmt::format("{} is not there", name)};
    // A kind without a limit counts as 0, so any non-empty file of it is refused.
    const std::uint64_t limit = media_size_limit(kind).value_or(0);
    if (facts->size > limit)
        return MediaFailure{"E2BIG", fmt::format("{} is {} — too big to open here, where the limit for {} is {}", name,
                                                 size_text(facts->size), kind, size_text(limit))};
    return std::nullopt;
}

MediaFailure media_scope_failure(std::string_view reason) {
    return {"ESCOPE", fmt::format("that file could not be handed to the window: {}", reason)};
}

Json media_info(std::string_view path, std::string_view kind, const MediaFileFacts& facts) {
    // The name is cut from the stripped path, so the two members agree.
    const std::string shown = path_strip_verbatim(path);
    Json info = Json::object();
    info["path"] = shown;
    info["name"] = std::string(path_file_name(shown));
    info["kind"] = kind;
    info["size"] = facts.size;
    info["sizeText"] = size_text(facts.size);
    info["mtimeMs"] = facts.mtime_ms;
    return info;
}

}  // namespace corvanta::core
