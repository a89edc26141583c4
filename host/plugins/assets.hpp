// The media plugins put on screen: the registry of their asset handles and folders, the four
// `assets.*` kinds, the release of a plugin's handles, and the answer to a page's request for one.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "core/plugins/asset_request.hpp"
#include "core/plugins/capabilities.hpp"
#include "host/base/awaitable.hpp"
#include "host/media/media_file.hpp"
#include "host/plugins/capability_context.hpp"

namespace corvanta::host {

// Written bytes are held once and shared with every answer being cut from them.
using AssetBytes = std::shared_ptr<const std::string>;

// A file, by its canonical path, read again at every request; or bytes held in memory.
using AssetSource = std::variant<std::filesystem::path, AssetBytes>;

struct AssetEntry {
    std::string plugin_id;
    std::string mime;
    std::string label;  // the same label from the same plugin gives back the same handle
    AssetSource source;
};

// One per run, shared by the capability router and the scheme. The two locks are never held
// together, and each only for one lookup, insert or removal.
struct AssetRegistry {
    mutable std::mutex folders_lock;
    std::map<std::string, std::filesystem::path, std::less<>> folders;  // plugin id → its folder

    mutable std::mutex handles_lock;
    std::map<std::string, AssetEntry, std::less<>> handles;
};

// Replaces the plugin's folder; plugin loading calls it after `asset_handles_release`, before
// each load. Entries are never removed.
void asset_folder_record(AssetRegistry& registry, std::string plugin_id, std::filesystem::path folder);

// Drops every handle of the plugin: before each load, when it is switched off, and for every
// plugin when the supervisor is stopped or given up.
void asset_handles_release(AssetRegistry& registry, std::string_view plugin_id);

struct AssetServed {
    std::string mime;
    AssetSource source;
};

// A copy of the handle's type and source, taken under the handles lock; handles compare exactly.
std::optional<AssetServed> asset_handle_lookup(const AssetRegistry& registry, std::string_view handle);

// The kinds themselves. `assets_list` and `assets_open` read the disk: run them on the blocking pool.
core::Result<core::Json> assets_list(const AssetRegistry& registry, std::string_view plugin_id);
core::Result<core::Json> assets_open(AssetRegistry& registry, std::string_view plugin_id, std::string_view name);
core::Result<core::Json> assets_write(AssetRegistry& registry, std::string_view plugin_id, std::string_view mime,
                                      std::string_view base64);
bool assets_close(AssetRegistry& registry, std::string_view plugin_id, std::string_view handle);

// `assets.open`, `assets.list`, `assets.write` and `assets.close` for the router, after its
// permission test; a payload field that is missing or not text reads as empty text.
boost::asio::awaitable<core::Result<core::Json>> assets_capability(std::shared_ptr<CapabilityContext> context,
                                                                   core::CapabilityKind kind, std::string plugin_id,
                                                                   core::Json payload);

// The answer to one request for a handle: 400 without one, 404 for a handle not held or a file that
// cannot be served as it is now (gone, replaced, reached through a link), else the range's bytes.
// Blocks (it opens the file): run it on the blocking pool.
MediaFileAnswer asset_request_serve(const AssetRegistry& registry, std::optional<std::string_view> handle,
                                    std::optional<core::AssetRange> range);

// The same for the loopback media endpoint, which the webview's player takes video and sound from:
// a handle from the path form of the scheme, the first Range value, and 404 for a picture. Every
// byte asked for is sent, without the scheme's 4 MiB cut.
MediaFileAnswer asset_media_serve(const AssetRegistry& registry, std::string_view path,
                                  std::optional<std::string_view> range);

}  // namespace corvanta::host
