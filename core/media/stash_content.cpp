#include "core/media/stash_content.hpp"

#include <algorithm>
#include <cstdint>

namespace corvanta::core {

namespace {

// How far into the text an SVG's root element may start, past a declaration, comments and a
// document type.
constexpr std::size_t k_svg_prolog_limit = 64 * 1024;

bool begins(std::string_view bytes, std::string_view prefix, std::size_t at = 0) {
    return bytes.size() >= at + prefix.size() && bytes.substr(at, prefix.size()) == prefix;
}

std::uint32_t big_endian_u32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// An ISO media file whose "ftyp" box names an AVIF brand, major or compatible.
bool avif_file(std::string_view bytes) {
    if (bytes.size() < 16 || !begins(bytes, "ftyp", 4))
        return false;
    const std::uint32_t box = big_endian_u32(bytes, 0);
    if (box < 16 || box % 4 != 0)
        return false;
    const std::size_t end = std::min<std::size_t>(box, bytes.size());
    for (std::size_t at = 8; at + 4 <= end; at += 4) {
        if (at == 12)
            continue;  // the minor version, not a brand
        const std::string_view brand = bytes.substr(at, 4);
        if (brand == "avif" || brand == "avis")
            return true;
    }
    return false;
}

bool xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Past the BOM, white space, an XML declaration, comments and a document type, the root
// element is <svg>.
bool svg_text(std::string_view bytes) {
    std::string_view text = bytes.substr(0, k_svg_prolog_limit);
    if (text.find('\0') != std::string_view::npos)
        return false;
    if (begins(text, "\xEF\xBB\xBF"))
        text.remove_prefix(3);
    while (true) {
        while (!text.empty() && xml_space(text.front()))
            text.remove_prefix(1);
        std::string_view close;
        if (begins(text, "<?xml"))
            close = "?>";
        else if (begins(text, "<!--"))
            close = "-->";
        else if (begins(text, "<!DOCTYPE"))
            close = ">";
        else
            break;
        const std::size_t end = text.find(close, 2);
        if (end == std::string_view::npos)
            return false;
        text.remove_prefix(end + close.size());
    }
    return begins(text, "<svg") && text.size() > 4 && (xml_space(text[4]) || text[4] == '>' || text[4] == '/');
}

}  // namespace

std::optional<std::string_view> image_signature_extension(std::string_view bytes) {
    if (begins(bytes, "\x89PNG\r\n\x1A\n"))
        return "png";
    if (begins(bytes, "\xFF\xD8\xFF"))
        return "jpg";
    if (begins(bytes, "GIF87a") || begins(bytes, "GIF89a"))
        return "gif";
    if (begins(bytes, "RIFF") && begins(bytes, "WEBP", 8))
        return "webp";
    if (avif_file(bytes))
        return "avif";
    if (svg_text(bytes))
        return "svg";
    return std::nullopt;
}

std::string_view stash_extension(std::string_view named, std::string_view bytes) {
    const auto signed_as = image_signature_extension(bytes);
    if (!signed_as)
        return named == "svg" ? "png" : named;
    if (named == *signed_as || (*signed_as == "jpg" && named == "jpeg"))
        return named;
    return *signed_as;
}

}  // namespace corvanta::core
