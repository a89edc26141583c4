/*
 * Turns a suggested name into a stem and extension fit for storing, builds the stored file's name
 * from them, and tells when such a file has expired or how a reply describes it. A suggestion is
 * cut to its last path component, split at the last dot, and each half is then reduced on its own.
 * stash_file_name puts the halves back together with a time and does no cleaning itself, so it
 * relies on a StashName made by stash_name_of.
 */
#include "core/media/stash_name.hpp"

#include <array>
#include <optional>

#include <fmt/format.h>
#include <utf8proc.h>

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"
#include "core/docs/doc_names.hpp"

namespace corvanta::core {

namespace {

constexpr std::array<std::string_view, 7> k_kept_extensions = {"png", "jpg", "jpeg", "gif", "webp", "avif", "svg"};

// Empty for an empty name, a root, and one whose last part is "..". "." parts are no component.
std::optional<std::string_view> last_component(std::string_view name) {
    // Each pass looks at the text after the last separator and cuts it off if it is empty or ".":
    // "a/b/./" goes to "a/b/.", then "a/b", and gives "b".
    while (!name.empty()) {
        const std::size_t cut = name.find_last_of("/\\");
        const std::string_view part = cut == std::string_view::npos ? name : name.substr(cut + 1);
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".")
            return part;
        if (cut == std::string_view::npos)
            break;
        name = name.substr(0, cut);
    }
    return std::nullopt;
}

bool kept_in_stem(char32_t code) {
    if (code == ' ' || code == '-' || code == '_')
        return true;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(code))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO: return true;
    default: return false;
    }
}

std::string stem_cleaned(std::string_view stem) {
    std::string kept;
    for (std::size_t at = 0; at < stem.size();) {
        const Utf8Step step = utf8_step(stem, at);
        // Whole characters only, so that the name stays within what a file system holds.
        if (step.valid && kept_in_stem(step.code)) {
            // The limit counts bytes, not characters: with 199 kept, a two-byte letter would make
            // 201, so the stem ends there. Stopping, rather than skipping the letter, keeps the
            // stem an unbroken start of the cleaned text.
            if (kept.size() + step.length > stash_stem_limit)
                break;
            kept.append(stem.substr(at, step.length));
        }
        at += step.length;
    }
    const std::size_t first = kept.find_first_not_of(' ');
    if (first == std::string::npos)
        return "pasted";
    return kept.substr(first, kept.find_last_not_of(' ') - first + 1);
}

}  // namespace

StashName stash_name_of(std::string_view suggested) {
    const std::string_view component = last_component(suggested).value_or("");
    const std::size_t dot = component.rfind('.');
    // A dot in first place starts no extension, so ".png" is all stem. Only the last dot splits:
    // "a.tar.gz" has the stem "a.tar", cleaned to "atar", and the extension "gz", which becomes
    // "png".
    const bool has_extension = dot != std::string_view::npos && dot != 0;
    const std::string extension = has_extension ? ascii_lowered(component.substr(dot + 1)) : "";

    StashName name;
    name.stem = stem_cleaned(has_extension ? component.substr(0, dot) : component);
    name.extension = "png";
    for (std::string_view kept : k_kept_extensions)
        if (extension == kept)
            name.extension = extension;
    return name;
}

std::string stash_file_name(const StashName& name, std::int64_t ms, unsigned attempt) {
    if (attempt <= 1)
        return fmt::format("{}-{}.{}", name.stem, ms, name.extension);
    return fmt::format("{}-{}-{}.{}", name.stem, ms, attempt, name.extension);
}

bool stash_expired(std::int64_t written_ms, std::int64_t now_ms) { return now_ms - written_ms > stash_keep_ms; }

Json stash_media(std::string_view path, std::uint64_t size) {
    const std::string shown = path_strip_verbatim(path);
    Json media = Json::object();
    media["path"] = shown;
    media["name"] = std::string(path_file_name(shown));
    const auto kind = media_kind_of(shown);
    media["kind"] = kind ? Json(*kind) : Json(nullptr);
    media["size"] = size;
    return media;
}

}  // namespace corvanta::core
