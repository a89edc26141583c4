/*
 * Decides which files and which written bytes a plugin may show as media, and words the refusals.
 * A file name is split into components by asset_name_check, and the extension of the last one must
 * be in the type table. Written data goes another way: its media type is looked up in the same
 * table, and its text is stripped of white space, decoded as base64 and measured. A new table
 * entry therefore opens both ways at once. Nothing here touches the disk: for links, missing files
 * and oversized files, this code supplies just the sentences.
 */
#include "core/plugins/asset_names.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>
#include <sodium.h>

#include "core/base/ascii.hpp"
#include "core/base/token.hpp"
#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

// Extensions must be in lower case, since asset_extension lowers a name before the lookup. The
// array's size must match its entries: a larger one would leave empty pairs, and a file without an
// extension would then find a type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> k_types{{
    {"png", "image/png"},   {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
    {"webp", "image/webp"}, {"avif", "image/avif"}, {"mp4", "video/mp4"},   {"m4v", "video/mp4"},
    {"webm", "video/webm"}, {"ogv", "video/ogg"},   {"mp3", "audio/mpeg"},  {"m4a", "audio/mp4"},
    {"oga", "audio/ogg"},   {"ogg", "audio/ogg"},   {"opus", "audio/ogg"},  {"wav", "audio/wav"},
    {"flac", "audio/flac"},
}};

constexpr std::string_view k_svg_refusal =
    "an SVG is a document rather than a picture — it can carry script, so it is not something a plugin may put "
    "on screen";

std::string not_plain(std::string_view name) { return fmt::format("assets: \"{}\" is not a plain file name", name); }

std::string not_inside(std::string_view name) {
    return fmt::format("assets: \"{}\" must be inside the plugin's folder", name);
}

// Shared by the limit on characters and the limit on decoded bytes; it names the byte limit in
// whole megabytes, rounded down.
std::string too_much() { return fmt::format("assets.write: more than {}MB", asset_bytes_limit / (1024 * 1024)); }

// libsodium reads a byte above 0x7F as a letter where char is signed, so the alphabet is checked
// first; the library then judges the padding and the bits left over.
std::optional<std::string> base64_strict(std::string_view text) {
    for (char c : text)
        if (!ascii_alnum(c) && c != '+' && c != '/' && c != '=')
            return std::nullopt;
    // Room for three bytes per group of four characters plus one group to spare: 8 characters get
    // 9 bytes and fill at most 6. The true length is set after decoding.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, the library stops at text it cannot use and reports the place instead
    // of failing, so the comparison is what refuses "QQ==QQ==", where more text follows the
    // padding.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

}  // namespace

std::string asset_extension(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".png" has none, while "a.b.PNG" gives
    // "png".
    if (last == ".." || dot == std::string_view::npos || dot == 0)
        return {};
    return unicode_lower(last.substr(dot + 1));
}

std::optional<std::string_view> asset_media_type(std::string_view extension) {
    for (const auto& [known, type] : k_types)
        if (known == extension)
            return type;
    return std::nullopt;
}

bool asset_write_type_known(std::string_view mime) {
    for (const auto& [known, type] : k_types)
        if (type == mime)
            return true;
    return false;
}

Result<AssetName> asset_name_check(std::string_view name) {
    // Has to come first, because name[0] is read below.
    if (name.empty())
        return fail("assets: a file name is required");
    if (name.find('\0') != std::string_view::npos || name.find('\\') != std::string_view::npos)
        return fail(not_plain(name));
    // A drive prefix ("C:d.png" is relative to that drive's own folder) or a root.
    if ((name.size() >= 2 && ascii_letter(name[0]) && name[1] == ':') || name[0] == '/')
        return fail(not_inside(name));

    AssetName checked;
    std::size_t at = 0;
    bool first = true;
    while (at < name.size()) {
        std::size_t end = name.find('/', at);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view part = name.substr(at, end - at);
        at = end;
        // Skipping the whole run of slashes means no part is empty, which part.back() below relies
        // on; a leading slash was refused above.
        while (at < name.size() && name[at] == '/')
            ++at;
        // "img/./a.png" becomes "img", "a.png", but a leading "." is refused, as is ".." in any
        // place, even where it would stay inside the folder.
        if (part == "." && !first)
            continue;
        if (part == "." || part == "..")
            return fail(not_inside(name));
        // Windows drops trailing spaces and dots, so "a.png." could open "a.png" there under a
        // name that was never checked.
        if (part.back() == ' ' || part.back() == '.')
            return fail(not_plain(name));
        checked.components.emplace_back(part);
        first = false;
    }
    if (checked.components.size() > asset_name_depth)
        return fail(fmt::format("assets: \"{}\" is nested deeper than {}", name, asset_name_depth));

    // There is at least one component here: the first part was either added or refused.
    const std::string extension = asset_extension(checked.components.back());
    // The table has no svg either; testing it first gives the reason instead of the general
    // refusal.
    if (extension == "svg")
        return fail(fmt::format("assets: {}", k_svg_refusal));
    const auto mime = asset_media_type(extension);
    if (!mime)
        return fail(fmt::format(
            "assets: \".{}\" is not a picture, a video or a sound — this capability draws media and nothing else",
            extension));
    checked.mime = std::string(*mime);
    return checked;
}

std::string asset_open_missing(std::string_view name) {
    return fmt::format("assets.open: this plugin has no \"{}\"", name);
}

std::string asset_open_link(std::string_view name) {
    return fmt::format("assets.open: \"{}\" is a link, not a file", name);
}

std::string asset_open_not_file(std::string_view name) {
    return fmt::format("assets.open: \"{}\" is not a file", name);
}

std::string asset_open_too_large(std::string_view name) {
    return fmt::format("assets.open: \"{}\" is larger than {}MB", name, asset_file_limit / (1024 * 1024));
}

std::string asset_open_outside(std::string_view name) {
    return fmt::format("assets.open: \"{}\" is outside this plugin's folder", name);
}

Result<void> asset_write_type_check(std::string_view mime) {
    if (asset_write_type_known(mime))
        return {};
    // Letter case is ignored just to choose the better sentence; known types must match exactly,
    // so "IMAGE/PNG" is refused.
    if (ascii_equal_folded(mime, "image/svg+xml"))
        return fail(fmt::format("assets.write: {}", k_svg_refusal));
    return fail(fmt::format("assets.write: \"{}\" is not a picture, a video or a sound", mime));
}

Result<std::string> asset_write_decode(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8_step(text, at);
        // Drops Unicode white space, so "QU JD" becomes "QUJD" and decodes to three bytes. Invalid
        // UTF-8 is kept on purpose, for base64_strict to refuse.
        if (!(step.valid && unicode_space(step.code))) {
            kept.append(text.substr(at, step.length));
            ++characters;
        }
        at += step.length;
    }
    // Checked before decoding, so overlong text is turned away without that work; the exact byte
    // count is checked afterwards.
    if (characters > asset_text_limit)
        return fail(too_much());
    auto bytes = base64_strict(kept);
    if (!bytes)
        return fail("assets.write: that is not base64");
    if (bytes->empty())
        return fail("assets.write: there are no bytes here");
    if (bytes->size() > asset_bytes_limit)
        return fail(too_much());
    return std::move(*bytes);
}

std::string asset_file_label(std::string_view canonical_path) { return "file:" + utf8_lossy(canonical_path); }

// Built from the content, so the same bytes with the same type give the same label, while another
// type gives another label. The "bytes:" prefix keeps these apart from the "file:" labels.
std::string asset_bytes_label(std::string_view mime, std::string_view bytes) {
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return "bytes:" + std::string(mime) + ":" + hex_lower(digest);
}

std::string asset_handles_full() {
    return fmt::format("assets: this plugin is already holding {} of them — close one first", asset_handles_per_plugin);
}

bool asset_handle_valid(std::string_view handle) {
    // The empty handle needs its own test, since the loop below would let it through.
    if (handle.empty() || handle.size() > 128)
        return false;
    for (char c : handle)
        if (!ascii_alnum(c) && c != '_' && c != '-')
            return false;
    return true;
}

}  // namespace corvanta::core
