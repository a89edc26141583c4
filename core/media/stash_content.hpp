// What the bytes of a paste are, where they say so themselves: the stored extension follows a
// known signature, so a file is never served as a kind it is not (raster bytes never as SVG).
#pragma once

#include <optional>
#include <string_view>

namespace corvanta::core {

// png, jpg, gif, webp, avif or svg by the leading bytes; nothing for bytes of no known kind.
std::optional<std::string_view> image_signature_extension(std::string_view bytes);

// The extension a stash stores under: the named one (already one of the kept seven) when the
// bytes agree with it or have no known signature, else the signature's own. "svg" is given only
// to bytes that read as SVG text.
std::string_view stash_extension(std::string_view named, std::string_view bytes);

}  // namespace corvanta::core
