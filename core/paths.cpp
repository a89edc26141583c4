// Path texts compared by the form they are written in: Windows texts fold case and separators,
// the others compare exactly.
#include "core/paths.hpp"

#include <string>

#include <utf8proc.h>

#include "core/utf8.hpp"

namespace corvanta::core {

namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string backslashed(std::string_view path) {
    std::string turned(path);
    for (char& c : turned)
        if (c == '/')
            c = '\\';
    return turned;
}

// Drops trailing `separator`s, unless nothing else is left.
void drop_trailing(std::string& path, char separator) {
    const std::size_t last = path.find_last_not_of(separator);
    if (last != std::string::npos)
        path.erase(last + 1);
}

// Unicode lower case, code point by code point; bytes that are not UTF-8 stay as they are.
std::string lowered(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8_step(text, at);
        if (step.valid)
            utf8_append(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(step.code))));
        else
            out.append(text.substr(at, step.length));
        at += step.length;
    }
    return out;
}

std::string normalised(std::string_view path) {
    if (path_windows_form(path)) {
        std::string windows = backslashed(path);
        drop_trailing(windows, '\\');
        return lowered(windows);
    }
    std::string other(path);
    drop_trailing(other, '/');
    return other;
}

bool ascii_case_equal(std::string_view left, std::string_view right) {
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i)
        if (ascii_lower(left[i]) != ascii_lower(right[i]))
            return false;
    return true;
}

}  // namespace

bool path_windows_form(std::string_view path) {
    return (path.size() >= 2 && ascii_letter(path[0]) && path[1] == ':') || path.starts_with("\\\\");
}

bool path_eq(std::string_view a, std::string_view b) {
    if (a.empty())
        return false;
    return normalised(a) == normalised(b);
}

bool path_inside(std::string_view folder, std::string_view inner) {
    if (folder.empty() || inner.empty())
        return false;
    const bool windows = path_windows_form(folder);
    std::string prefix = windows ? backslashed(folder) : std::string(folder);
    // Unlike equality, a folder of separators only shrinks to nothing: every rooted path lies in the root.
    const std::size_t last = prefix.find_last_not_of(windows ? '\\' : '/');
    prefix.erase(last == std::string::npos ? 0 : last + 1);

    const std::string text = path_windows_form(inner) ? backslashed(inner) : std::string(inner);
    if (text.size() <= prefix.size() + 1)
        return false;
    const std::string_view head = std::string_view(text).substr(0, prefix.size());
    if (windows ? !ascii_case_equal(head, prefix) : head != prefix)
        return false;
    const char separator = text[prefix.size()];
    // On Linux "\" is an ordinary character of a file name, not a separator.
    return separator == '/' || (windows && separator == '\\');
}

}  // namespace corvanta::core
