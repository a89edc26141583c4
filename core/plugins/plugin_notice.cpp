// Plugin notifications: every missing or mistyped text falls back rather than refusing the event.
#include "core/plugins/plugin_notice.hpp"

namespace corvanta::core {

namespace {

std::optional<std::string> text_member(const Json& object, const char* name) {
    auto found = object.find(name);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

std::optional<PluginNotice> plugin_notice_read(const Json& event) {
    if (!event.is_object() || text_member(event, "type") != "notify")
        return std::nullopt;
    PluginNotice notice;
    notice.plugin = text_member(event, "pluginId").value_or("");
    notice.title = text_member(event, "title").value_or(notice.plugin);
    notice.body = text_member(event, "body").value_or("");
    return notice;
}

}  // namespace corvanta::core
