// A plugin's files held in memory when it is read from a folder or an archive: their limits, the
// rule every relative path passes, the last step that turns them into a plugin, and the digest
// that ties what was reviewed to what is installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/plugins/manifest.hpp"

namespace corvanta::core {

inline constexpr std::size_t k_plugin_file_limit = 524288;           // one file
inline constexpr std::size_t k_plugin_file_count_limit = 40;
inline constexpr std::uint64_t k_plugin_archive_total_limit = 20971520;  // declared sizes of an archive
inline constexpr int k_plugin_folder_depth_limit = 4;
inline constexpr std::size_t k_plugin_path_limit = 200;

// Relative path with "/" separators → bytes, in the byte order of the paths.
using PluginFiles = std::map<std::string, std::string, std::less<>>;

struct LoadedPlugin {
    std::string id;
    PluginManifest manifest;
    PluginFiles files;
};

// 1 to 200 bytes; no leading "/" or backslash; no ":"; every "/"-separated part not empty, not "."
// or "..", free of < > * ? | and the double quote, and not ending in a space or a ".".
bool plugin_path_ok(std::string_view path);

// The folders a folder walk passes over, by their exact name.
bool plugin_folder_skipped(std::string_view name);

// "{} is a shortcut, and a plugin cannot contain one".
std::string plugin_link_refusal(std::string_view name);
// "{} is larger than a plugin file should be".
std::string plugin_file_too_large(std::string_view name);
// "{} is not a name a plugin file can have".
std::string plugin_path_refusal(std::string_view path);

// The common last step of every reader: plugin.json found, UTF-8, JSON, accepted by the manifest
// check against its own id, and naming a main file that is among the files.
Result<LoadedPlugin> plugin_json_parse(PluginFiles files);

// SHA-256, as 64 lower-case hexadecimal digits, of the manifest written compactly in its own key
// order, then of every other file in path order as its path, a NUL, its length as eight big-endian
// bytes and its bytes. Layout in plugin.json does not count; any other change does.
std::string plugin_digest(const LoadedPlugin& plugin);

// The sum of the sizes of every file.
std::uint64_t plugin_files_bytes(const PluginFiles& files);

}  // namespace corvanta::core
