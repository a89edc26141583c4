// What a plugin may put on screen: the media type table, the rule for a file name inside its
// folder, the checks of written bytes, and the labels that give the same content the same handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace corvanta::core {

inline constexpr std::size_t asset_handles_per_plugin = 32;
inline constexpr std::uint64_t asset_file_limit = 268'435'456;
inline constexpr std::size_t asset_bytes_limit = 8'388'608;
inline constexpr std::size_t asset_text_limit = 11'184'818;
inline constexpr std::size_t asset_name_depth = 4;
inline constexpr std::size_t asset_list_depth = 4;
inline constexpr std::size_t asset_list_entries = 200;

inline constexpr std::string_view k_asset_no_folder = "assets: this plugin has no folder to read from";

// The text after the last "." of the last component, in lower case; empty for a name that is ".."
// or whose only "." is its first character.
std::string asset_extension(std::string_view name);

// By lower-case extension; nothing for one outside the table ("svg" included).
std::optional<std::string_view> asset_media_type(std::string_view extension);

// One of the thirteen types of the table, letter case counting.
bool asset_write_type_known(std::string_view mime);

struct AssetName {
    std::vector<std::string> components;  // the path inside the folder, "." components dropped
    std::string mime;
};

// The checks of `assets.open` that need no disk, in order, each failing with its own text: empty,
// NUL or backslash, a drive prefix, a root, a leading "." or any ".." component, a component ending
// in a space or ".", more than four components, an SVG, and an extension outside the table.
Result<AssetName> asset_name_check(std::string_view name);

// The texts of `assets.open` that name the file, {} being the name as the plugin sent it.
std::string asset_open_missing(std::string_view name);
std::string asset_open_link(std::string_view name);
std::string asset_open_not_file(std::string_view name);
std::string asset_open_too_large(std::string_view name);
std::string asset_open_outside(std::string_view name);
inline constexpr std::string_view k_asset_folder_gone = "assets.open: this plugin's folder has gone";

// `assets.write` before its digest: the type, then the base64 text with every Unicode white space
// character removed, decoded strictly (padding required, leftover bits zero) and held to 1 to
// 8 MiB, each failure with its own text.
Result<void> asset_write_type_check(std::string_view mime);
Result<std::string> asset_write_decode(std::string_view text);

// "file:" and the path; "bytes:", the type, ":" and the lower-case hex SHA-256 of the bytes.
std::string asset_file_label(std::string_view canonical_path);
std::string asset_bytes_label(std::string_view mime, std::string_view bytes);

// "assets: this plugin is already holding 32 of them — close one first".
std::string asset_handles_full();

// 1 to 128 characters of A-Z, a-z, 0-9, "_" and "-".
bool asset_handle_valid(std::string_view handle);

}  // namespace corvanta::core
