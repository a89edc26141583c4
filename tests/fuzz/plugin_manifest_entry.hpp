// One input for the plugin manifest reader, shared by the fuzz replay of the unit tests and a
// libFuzzer target. A fault aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/plugins/manifest.hpp"
#include "core/plugins/registry.hpp"

namespace corvanta::fuzz {

inline int plugin_manifest_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using Folder = std::optional<std::string_view>;
    for (Folder folder : {Folder(), Folder("fuzz")}) {
        auto manifest = core::plugin_manifest_parse(bytes, folder);
        if (!manifest) {
            if (manifest.error().empty())
                std::abort();
            continue;
        }
        // What passed passes again, and everything that reads an accepted manifest takes it.
        if (!core::manifest_validate(*manifest, std::nullopt))
            std::abort();
        const auto entry = core::plugin_entry_make("fuzz", "/fuzz", core::PluginOrigin::Linked, *manifest,
                                                   core::Json::object());
        if (core::plugin_list_item(entry).dump().empty() || core::manifest_slots(entry).empty())
            std::abort();
        for (const auto& tool : core::manifest_tools(*manifest))
            if (core::plugin_tool_json(tool).dump().empty())
                std::abort();
    }
    return 0;
}

}  // namespace corvanta::fuzz
