/*
 * Decides from the text after the last slash, and there from the last dot, without looking at the
 * file itself: "notes/B.MDX" is a match, "a.md/b" is not.
 */
#include "core/docs/markdown_path.hpp"

#include "core/base/ascii.hpp"

namespace corvanta::core {

bool is_markdown_path(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return false;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    const std::string_view ext = name.substr(dot + 1);
    return ascii_equal_folded(ext, "md") || ascii_equal_folded(ext, "markdown") || ascii_equal_folded(ext, "mdx");
}

}  // namespace corvanta::core
