// Which files open as markdown documents: the rule the document commands and the runner share.
#pragma once

#include <string_view>

namespace corvanta::core {

// True when the path's file name ends in ".md", ".markdown" or ".mdx", any ASCII case. A name
// whose only "." is its first (".md") has no extension; a path ending in "/" or ".." has no name.
bool is_markdown_path(std::string_view path);

}  // namespace corvanta::core
