/*
 * Works on the text of names and paths alone and never touches the file system. A typed name
 * enters through doc_name_plan, which separates full paths from names below the root, splits the
 * latter at slashes, cleans each part and hands the last one to doc_name_check for the markdown
 * extension and the reserved-name test. The media lookup shares only path_file_name with that
 * route, and the two display helpers stand alone. No state is kept between calls.
 */
#include "core/docs/doc_names.hpp"

#include <array>

#include <fmt/format.h>

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"
#include "core/docs/markdown_path.hpp"

namespace corvanta::core {

namespace {

struct MediaKind {
    std::string_view extension;
    std::string_view kind;
};

// Extensions stand here without their dot, because extension_of cuts it off before the lookup.
constexpr std::array k_media_kinds = {
    MediaKind{"png", "image"},  MediaKind{"jpg", "image"},  MediaKind{"jpeg", "image"}, MediaKind{"gif", "image"},
    MediaKind{"webp", "image"}, MediaKind{"svg", "image"},  MediaKind{"avif", "image"}, MediaKind{"mp4", "video"},
    MediaKind{"webm", "video"}, MediaKind{"mp3", "audio"},  MediaKind{"wav", "audio"},  MediaKind{"ogg", "audio"},
    MediaKind{"flac", "audio"}, MediaKind{"pdf", "pdf"},
};

// The last dot decides: "a.tar.png" gives "png", while ".png", "name" and "name." all give an
// empty view.
std::string_view extension_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

// A name whose only "." is its first character is its own stem.
std::string_view stem_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

// The length test comes before lower[3] is read, so short stems never index past their end. "com1"
// is reserved; "com0" and "com10" are ordinary names.
bool reserved_stem(std::string_view stem) {
    const std::string lower = ascii_lowered(stem);
    if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul")
        return true;
    return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '1' &&
           lower[3] <= '9';
}

bool forbidden_in_name(char32_t code) {
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
        return true;
    switch (code) {
    case '"': case '*': case ':': case '<': case '>': case '?': case '|': return true;
    default: return false;
    }
}

std::string without_forbidden(std::string_view part) {
    std::string kept;
    for (std::size_t at = 0; at < part.size();) {
        const Utf8Step step = utf8_step(part, at);
        // Bytes that are not UTF-8 go too: left in, they could join across a removed character
        // into one that is refused.
        if (step.valid && !forbidden_in_name(step.code))
            kept.append(part.substr(at, step.length));
        at += step.length;
    }
    return kept;
}

std::string_view without_trailing_dots_and_spaces(std::string_view part) {
    while (!part.empty() && (part.back() == '.' || part.back() == ' '))
        part.remove_suffix(1);
    return part;
}

// "C:notes" has no slash after the colon, so it is not a full path; it goes on to the cleaning,
// loses the colon and becomes "Cnotes.md".
bool windows_full_path(std::string_view name) {
    if (name.starts_with("\\\\"))
        return true;
    return name.size() >= 3 && ascii_letter(name[0]) && name[1] == ':' && (name[2] == '\\' || name[2] == '/');
}

}  // namespace

std::optional<std::string_view> media_kind_of(std::string_view path) {
    const std::string_view extension = extension_of(path_file_name(path));
    if (extension.empty())
        return std::nullopt;
    for (const MediaKind& entry : k_media_kinds)
        if (ascii_equal_folded(extension, entry.extension))
            return entry.kind;
    return std::nullopt;
}

std::string_view path_file_name(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..")
        return {};
    return name;
}

std::string path_strip_verbatim(std::string_view path) {
    const std::string text = utf8_lossy(path);
    constexpr std::string_view verbatim = "\\\\?\\";
    return text.starts_with(verbatim) ? text.substr(verbatim.size()) : text;
}

std::string path_slashes_forward(std::string_view root, std::string_view path) {
    // The size test keeps a root of "/" from being stripped down to nothing.
    while (root.size() > 1 && root.back() == '/')
        root.remove_suffix(1);
    if (!root.empty() && path.starts_with(root)) {
        std::string_view rest = path.substr(root.size());
        // A prefix match alone is not enough: with root "/docs", the path "/docs/a.md" becomes
        // "a.md", but "/docs2/a.md" must stay whole. A root of "/" needs its own case because the
        // prefix has already used up the slash. A path equal to the root gives an empty text.
        if (root == "/" || rest.empty() || rest.front() == '/') {
            while (!rest.empty() && rest.front() == '/')
                rest.remove_prefix(1);
            return utf8_lossy(rest);
        }
    }
    return utf8_lossy(path);
}

DocResult<std::string> doc_name_check(std::string_view name) {
    std::string checked(name);
    if (!is_markdown_path(checked))
        checked += ".md";
    // Runs after the extension is in place and looks at the last component only, so "/a/con" is
    // refused as "/a/con.md".
    if (reserved_stem(stem_of(path_file_name(checked))))
        return doc_error("EBADNAME", fmt::format("{} is a reserved Windows name", checked));
    return checked;
}

DocResult<DocNamePlan> doc_name_plan(std::string_view typed) {
    const std::string_view name = unicode_trim(typed);
    if (name.empty())
        return doc_error("ENONAME", "give the document a name");

    DocNamePlan plan;
    // Full paths return early and skip the cleaning of parts below. Only the "/" form gets the
    // extension and the reserved-name test; a foreign one is handed back as typed, apart from the
    // trimmed white space.
    if (name.front() == '/' || windows_full_path(name)) {
        plan.form = name.front() == '/' ? DocNamePlan::Form::FullPath : DocNamePlan::Form::ForeignFullPath;
        plan.full_path = std::string(name);
        if (plan.form == DocNamePlan::Form::FullPath) {
            auto checked = doc_name_check(name);
            if (!checked)
                return checked.error();
            plan.full_path = std::move(checked).value();
        }
        return plan;
    }

    std::vector<std::string> parts;
    std::size_t start = 0;
    // The bound includes name.size() so that a trailing slash yields one last empty piece. Empty
    // pieces are dropped: "a//b/" gives the folder "a" and the file "b.md".
    while (start <= name.size()) {
        const std::size_t end = name.find_first_of("/\\", start);
        const std::string_view raw = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const std::string_view trimmed = unicode_trim(raw);
        // Tested before the cleaning, on what was really typed. A part that turns into dots only
        // by losing a character, such as ".*.", is emptied by the trimming below and dropped
        // instead.
        if (trimmed == "." || trimmed == "..")
            return doc_error("EBADNAME", "a document name cannot step out of its folder");
        const std::string cleaned = without_forbidden(trimmed);
        // Until both hold: "a.\u3000" trimmed would otherwise end in a dot again.
        std::string_view part = cleaned;
        // Both trims only ever shorten the view, so an unchanged size means neither found anything
        // more. A part that is already empty ends the loop before its first pass.
        for (std::string_view before; before.size() != part.size();) {
            before = part;
            part = unicode_trim(without_trailing_dots_and_spaces(part));
        }
        if (!part.empty())
            parts.emplace_back(part);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (parts.empty())
        return doc_error("EBADNAME", "there is nothing in that name a file can be called");

    // The last part is the file, so it is checked here, before pop_back leaves only the folders.
    auto checked = doc_name_check(parts.back());
    if (!checked)
        return checked.error();
    plan.file = std::move(checked).value();
    parts.pop_back();
    plan.folders = std::move(parts);
    return plan;
}

}  // namespace corvanta::core
