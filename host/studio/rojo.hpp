// Rojo beside Studio: which local Rojo servers answer and which processes are connected to them,
// the Rojo plugin's saved preference, and toggling the plugin's connection by typing its shortcut
// into a Studio window and watching the connection table for the change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/json.hpp"
#include "host/base/awaitable.hpp"
#include "host/base/blocking_await.hpp"
#include "host/projects/discovery.hpp"

namespace corvanta::host {

struct RojoPluginSettings {
    std::int64_t mtime_seconds = 0;
    std::uint32_t mtime_nanoseconds = 0;
    core::Json value;  // {"autoReconnect": …}
};

// The settings file last found, with its last write, kept for the whole run: later calls only
// compare the time. The lock is held across a whole lookup, the folder search included.
struct RojoSettingsCache {
    std::mutex lock;
    std::optional<std::filesystem::path> path;  // guarded by `lock`, as is `found`
    RojoPluginSettings found;
};

// The one cache of the process.
RojoSettingsCache& rojo_settings_cache();

// Nothing unless the file is readable JSON holding the Rojo plugin's auto-reconnect key.
std::optional<RojoPluginSettings> rojo_plugin_settings_read(const std::filesystem::path& file);

// The value, or null when no Rojo plugin's settings are found under `base`/Roblox, its numbered
// folders, and their InstalledPlugins/*/settings.json. Blocks on the disk.
core::Json rojo_plugin_settings_lookup(RojoSettingsCache& cache, const std::filesystem::path& base);

// One GET of /api/rojo on 127.0.0.1:`port` (1.2 s at most, no redirects, at most 64 KiB read):
// the server object without "clients", or nothing. Blocks.
std::optional<core::Json> rojo_probe(std::uint16_t port);

// The status reply: the probe list (defaults, then the discovered ports) probed one after
// another on the blocking pool, the clients of each server, the plugin's preference, the chord.
boost::asio::awaitable<core::Json> rojo_status(BlockingRun blocking, const RojoPortSet& discovered,
                                               std::string chord, RojoSettingsCache& cache,
                                               std::filesystem::path base);

// Brings the window forward, types the chord into it and waits, on timers, until the process has
// connected to (or disconnected from) the port as the payload wants, or 5 seconds have passed.
// `chord` is the setting as trimmed. Every X and table call runs on the blocking pool.
boost::asio::awaitable<core::Json> rojo_toggle(BlockingRun blocking, core::Json payload, std::string chord);

}  // namespace corvanta::host
