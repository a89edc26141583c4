// The Studio plugin as the dashboard writes it: the key, ports and build stamp filled into the
// template, read back from an installed copy, and the status the page shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::core {

inline constexpr std::string_view studio_plugin_name = "Corvanta";
inline constexpr std::string_view studio_plugin_file_name = "Corvanta.rbxmx";
inline constexpr std::string_view studio_plugin_temporary_suffix = ".corvanta-tmp";
inline constexpr std::string_view studio_plugin_unsupported = "Roblox Studio does not run on this platform.";

struct StudioPluginConfig {
    std::string token;
    std::vector<std::uint16_t> ports;
    std::string build;  // the application's version
};

StudioPluginConfig studio_plugin_config(std::string token);

// The build, "+", and the first four bytes of the template's SHA-256 in lower-case hex.
std::string plugin_build_stamp(std::string_view build, std::string_view template_text);

// "34990, 34991, …"
std::string plugin_ports_text(const std::vector<std::uint16_t>& ports);

// Every "@@TOKEN@@", then every "@@PORTS@@", then every "@@BUILD@@" replaced; nothing else changes.
std::string plugin_text_fill(std::string_view template_text, const StudioPluginConfig& config, std::string_view stamp);

// The quoted value after the first occurrence of `key` that reads as `key = "…"`.
std::optional<std::string> plugin_config_value(std::string_view text, std::string_view key);

// The numbers between the braces after the first occurrence of "ports" that reads as
// `ports = { … }` with at least one port in it; pieces that are no port are skipped.
std::vector<std::uint16_t> plugin_config_ports(std::string_view text);

// What was found where the plugin file should be.
struct PluginFileFound {
    enum class Kind { Unknown, Missing, Unreadable, Read };
    Kind kind = Kind::Unknown;
    std::string text;    // Read: the file's text
    std::string reason;  // Unreadable: the system's text for why
};

struct PluginPlace {
    std::optional<std::string> dir;  // none when the folder is unknown here
    std::optional<std::string> file;
    bool dir_exists = false;
};

// `StudioPluginStatus`: the six leading keys, then the tail for what was found.
Json studio_plugin_status(const PluginPlace& place, const PluginFileFound& found, const StudioPluginConfig& config,
                          std::string_view stamp);

}  // namespace corvanta::core
