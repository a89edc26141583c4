// How a zip archive's entry names become a plugin's files: the names refused because they point
// outside the archive, where the plugin lies inside it, and which entries belong to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace corvanta::core {

inline constexpr std::string_view k_zip_escapes = "that zip contains a path that points outside itself";

// True for a name holding a NUL, one that, with "/" and the backslash both separating parts,
// begins with a root, a drive or another path prefix, and one whose ".." parts climb above the
// archive's top at any point.
bool zip_entry_escapes(std::string_view name);

// A name ending in "/" or a backslash.
bool zip_entry_is_folder(std::string_view name);

// The name with every backslash turned into "/".
std::string zip_listing_name(std::string_view name);

// True when a "/"-separated part of the path is exactly ".git" or "node_modules".
bool archive_path_skipped(std::string_view relative);

// The plugin folder among the listing names of an archive's file entries, in archive order: the
// folder of the shallowest "plugin.json" at most two folders deep, "" for the archive's top.
Result<std::string> zip_plugin_pick(const std::vector<std::string>& listing);

// The plugin folder of a download whose source named `path`: the archive's top folder (from its
// first file entry), "/" and the path without its leading and trailing "/".
Result<std::string> zip_named_folder(const std::vector<std::string>& listing, std::string_view path);

// The path of a listing name relative to the plugin folder, or nothing when it lies outside it.
std::optional<std::string> zip_relative_path(std::string_view listing_name, std::string_view folder);

// Where the central directory lies, read from the end record (and its zip64 form) found in
// `tail`, the last bytes of an archive of `total` bytes; nothing when the records are not there.
struct ZipDirectorySpan {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};
std::optional<ZipDirectorySpan> zip_directory_span(std::string_view tail, std::uint64_t total);

// The most of an archive's end that holds its end records: the record, its longest comment and
// the zip64 locator and record before it.
inline constexpr std::size_t k_zip_tail_limit = 22 + 65535 + 20 + 56;

// True when an entry name in the central directory's bytes holds a NUL. The zip reader hands names
// on as C strings, with a NUL made a space, so the bytes themselves are looked at.
bool zip_directory_names_hold_nul(std::string_view directory);

}  // namespace corvanta::core
