// A plugin's request for a desktop notification, read from one of the plugin runtime's events.
#pragma once

#include <optional>
#include <string>

#include "core/base/json.hpp"

namespace corvanta::core {

struct PluginNotice {
    std::string title;   // `title` when it is text, else the plugin id
    std::string body;    // `body` when it is text, else empty
    std::string plugin;  // `pluginId` when it is text, else empty
};

// Nothing unless the event is an object whose `type` is "notify".
std::optional<PluginNotice> plugin_notice_read(const Json& event);

}  // namespace corvanta::core
