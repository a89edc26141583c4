#include "core/plugins/stored.hpp"

#include "core/base/json_depth.hpp"

namespace corvanta::core {

PluginValues plugin_values_read(std::string_view text) {
    PluginValues values;
    if (json_depth(text) > json_depth_limit)
        return values;
    Json parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_object())
        return values;
    for (auto& [id, value] : parsed.items())
        if (value.is_object())
            values.emplace(id, std::move(value));
    return values;
}

std::vector<std::string> plugin_links_from_setting(const Json* value) {
    std::vector<std::string> links;
    if (value == nullptr || !value->is_array())
        return links;
    for (const Json& element : *value)
        if (element.is_string())
            links.push_back(element.get<std::string>());
    return links;
}

}  // namespace corvanta::core
