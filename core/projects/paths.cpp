// Path texts compared by the form they are written in: Windows texts fold case and separators,
// the others compare exactly.
#include "core/projects/paths.hpp"

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

bool separator_of(bool windows, char c) { return c == '/' || (windows && c == '\\'); }

std::string_view trailing_dropped(std::string_view path, bool windows) {
    std::size_t end = path.size();
    while (end > 0 && separator_of(windows, path[end - 1]))
        --end;
    return end == 0 ? path : path.substr(0, end);
}

// The folder part of a containment test: like the trimmed form, except that a folder of
// separators only shrinks to nothing, so every rooted path lies inside "/".
std::string folder_prefix(std::string_view folder) {
    const bool windows = path_windows_form(folder);
    std::string prefix = path_norm(folder);
    std::size_t end = prefix.size();
    while (end > 0 && separator_of(windows, prefix[end - 1]))
        --end;
    prefix.erase(end);
    return prefix;
}

// The part of `path` below `folder_prefix`, starting with its separator; nothing when it is not below.
std::optional<std::string> below(std::string_view folder, std::string_view path) {
    const bool windows = path_windows_form(folder);
    const std::string prefix = folder_prefix(folder);
    auto rest = path_strip_prefix(path_norm(path), prefix);
    if (!rest || rest->size() < 2 || !separator_of(windows, (*rest)[0]))
        return std::nullopt;
    return rest;
}

}  // namespace

bool path_windows_form(std::string_view path) {
    return (path.size() >= 2 && ascii_letter(path[0]) && path[1] == ':') || path.starts_with("\\\\");
}

std::string path_norm(std::string_view path) {
    std::string out(path);
    if (path_windows_form(path))
        for (char& c : out)
            if (c == '/')
                c = '\\';
    return out;
}

std::string path_trimmed(std::string_view path) {
    return std::string(trailing_dropped(path, path_windows_form(path)));
}

std::string path_key(std::string_view path) {
    const bool windows = path_windows_form(path);
    const std::string normal = path_norm(path);
    const std::string_view trimmed = trailing_dropped(normal, windows);
    return windows ? unicode_lower(trimmed) : std::string(trimmed);
}

bool path_eq(std::string_view a, std::string_view b) {
    if (a.empty())
        return false;
    return path_key(a) == path_key(b);
}

bool path_inside(std::string_view folder, std::string_view inner) {
    if (folder.empty() || inner.empty())
        return false;
    return below(folder, inner).has_value();
}

bool path_eq_or_inside(std::string_view folder, std::string_view inner) {
    return path_eq(inner, folder) || path_inside(folder, inner);
}

std::optional<std::string> path_strip_prefix(std::string_view text, std::string_view prefix) {
    if (prefix.size() > text.size())
        return std::nullopt;
    const bool fold = path_windows_form(prefix);
    // Folding touches ASCII bytes only, so a byte-wise walk is the same as a character-wise one.
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char left = fold ? ascii_lower(text[i]) : text[i];
        const char right = fold ? ascii_lower(prefix[i]) : prefix[i];
        if (left != right)
            return std::nullopt;
    }
    return std::string(text.substr(prefix.size()));
}

std::optional<std::string> path_rebase(std::string_view path, std::string_view old_root,
                                       std::string_view new_root) {
    // An empty old root would otherwise claim every rooted path.
    if (path.empty() || old_root.empty())
        return std::nullopt;
    if (path_eq(path, old_root))
        return std::string(new_root);
    auto rest = below(old_root, path);
    if (!rest)
        return std::nullopt;
    std::string base = path_trimmed(new_root);
    // Onto "/" a Linux path keeps one separator; a Windows root of separators stays whole.
    if (!path_windows_form(new_root) && base.find_first_not_of('/') == std::string::npos)
        base.clear();
    return base + *rest;
}

std::string path_name_text(std::string_view path) {
    const bool windows = path_windows_form(path);
    const std::string normal = path_norm(path);
    std::size_t at = 0;
    int prefix_parts = 0;  // the parts of a share or device prefix are its root, not components
    if (windows && normal.starts_with("\\\\?\\UNC\\"))
        prefix_parts = 4;  // ?, UNC, server, share
    else if (windows && (normal.starts_with("\\\\?\\") || normal.starts_with("\\\\.\\")))
        prefix_parts = 1;  // the device prefix; a drive after it is caught below
    else if (windows && normal.starts_with("\\\\"))
        prefix_parts = 2;
    std::string_view last;
    while (at < normal.size()) {
        std::size_t end = at;
        while (end < normal.size() && !separator_of(windows, normal[end]))
            ++end;
        const std::string_view part = std::string_view(normal).substr(at, end - at);
        if (!part.empty() && prefix_parts > 0)
            --prefix_parts;
        else if (!part.empty() && part != ".")
            last = part;
        at = end + 1;
    }
    const bool drive = windows && last.size() == 2 && last[1] == ':' && ascii_letter(last[0]);
    if (last.empty() || last == ".." || drive)
        return {};
    return utf8_lossy(last);
}

std::string path_join(std::string_view parent, std::string_view name) {
    std::string joined(parent);
    if (!joined.empty() && !separator_of(path_windows_form(parent), joined.back()))
        joined += path_windows_form(parent) ? '\\' : '/';
    joined += name;
    return joined;
}

}  // namespace corvanta::core
