// A plugin's "plugin.json": the one check every road that reads a manifest goes through, and the
// records other code sends on about the tiles and agent tools a manifest offers.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

// The parsed object itself, keys in file order; nothing is added to it or copied out of it.
using PluginManifest = Json;

// The groups of the plugin manager page, in the order messages name them.
inline constexpr std::array<std::string_view, 5> CATEGORIES{"general", "ai", "roblox", "media", "system"};

bool category_known(std::string_view name);

// True for "https://" and at least one more character, and for plain "http://" to the loopback
// host only ("localhost", "127.0.0.1", "[::1]"); scheme and host compare with their case as written.
bool url_https_check(std::string_view url);

// Success, or the message of the first rule that failed. With a `folder`, the id must equal it.
Result<void> manifest_validate(const Json& manifest, std::optional<std::string_view> folder);

// The bytes of "plugin.json" to an accepted manifest or the reason it is refused: the text must be
// UTF-8 and JSON, then pass `manifest_validate` against `expected_id` when given, else against the
// manifest's own id (the empty text when it has none). That its main file exists is for the reader
// that sees the folder.
Result<PluginManifest> plugin_manifest_parse(std::string_view bytes, std::optional<std::string_view> expected_id);

struct PluginTileRecord {
    std::string plugin_id;
    std::string tile;
    Json title;  // as the manifest has it; null when absent
    Json icon;   // as the manifest has it; null when absent
};

// {pluginId, tile, title, icon}.
Json plugin_tile_json(const PluginTileRecord& record);

// The tiles of a manifest in its order; entries that are not objects or carry no text id are
// passed over, and a manifest without a text id or a tiles array offers none.
std::vector<PluginTileRecord> manifest_tiles(const Json& manifest);

struct PluginToolRecord {
    std::string name;       // the plugin id with "-" as "_", then "_", then the tool's name
    std::string tool;       // the tool's name as the manifest gives it
    std::string plugin_id;  // as written
    Json description;       // as the manifest has it; null when absent
    Json input_schema;      // as the manifest has it, null included; {"type": "object"} when absent
};

// {name, tool, pluginId, description, inputSchema}.
Json plugin_tool_json(const PluginToolRecord& record);

// The tools of `mcp.tools` in order, read as leniently as `manifest_tiles` reads tiles.
std::vector<PluginToolRecord> manifest_tools(const Json& manifest);

}  // namespace corvanta::core
