// The media types files of the asset scope are served with, and the headers that keep a page from
// reading them as anything else.
#pragma once

#include <string_view>

namespace corvanta::core {

// By the extension of the name's last component, in any ASCII case; application/octet-stream for
// every other name, a name without an extension and one whose only "." is its first character.
std::string_view media_type_of(std::string_view path);

// Sent with an SVG: it is a document that could run scripts of its own when opened by itself.
inline constexpr std::string_view svg_content_security_policy =
    "default-src 'none'; img-src data:; style-src 'unsafe-inline'; sandbox";

}  // namespace corvanta::core
