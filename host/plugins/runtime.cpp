// The runtime record and the one place plugin events pass through.
#include "host/plugins/runtime.hpp"

#include <utility>

namespace corvanta::host {

namespace {

std::string text_member(const core::Json& event, const char* key) {
    const auto found = event.find(key);
    return found != event.end() && found->is_string() ? found->get<std::string>() : std::string();
}

void entry_update(core::PluginEntry& entry, const std::string& type, const core::Json& event) {
    if (type == "mounted") {
        core::PluginMount mount;
        const auto slot = event.find("slot");
        mount.slot = slot != event.end() && slot->is_string() ? slot->get<std::string>() : "topbar";
        if (const auto order = event.find("order"); order != event.end() && order->is_number())
            mount.order = order->get<double>();
        entry.mount = std::move(mount);
        entry.tile_trees.clear();
        if (core::plugin_manifest_of(entry) != nullptr)
            entry.error.reset();
    } else if (type == "render") {
        const auto tree = event.find("tree");
        std::optional<core::Json> drawn;
        if (tree != event.end())
            drawn = *tree;
        const auto tile = event.find("tile");
        if (tile != event.end() && tile->is_string()) {
            if (drawn)
                entry.tile_trees[tile->get<std::string>()] = std::move(*drawn);
        } else if (entry.mount) {
            entry.mount->tree = std::move(drawn);
        }
        entry.loaded = true;
    } else if (type == "failed") {
        entry.loaded = false;
        const auto error = event.find("error");
        entry.error.reset();
        if (error != event.end() && error->is_string())
            entry.error = error->get<std::string>();
        if (entry.mount)
            entry.mount->failed = entry.error;
    }
}

}  // namespace

SupervisorProcess::~SupervisorProcess() {
    if (child)
        child->kill();
}

PluginRuntime::PluginRuntime(boost::asio::any_io_executor executor, BlockingRun blocking,
                             std::shared_ptr<ChildWaiter> children, const std::filesystem::path& resources_dir,
                             std::filesystem::path installed_dir, const core::Json* plugins_setting,
                             PluginEventSink event_sink)
    : PluginRegistry(resources_dir, std::move(installed_dir), plugins_setting),
      resources_dir(resources_dir),
      executor(executor),
      blocking(std::move(blocking)),
      children(std::move(children)),
      event_sink(std::move(event_sink)),
      client(executor) {}

std::optional<std::string> supervisor_failure(const PluginRuntime& runtime) {
    std::lock_guard guard(runtime.failure_lock);
    return runtime.failure;
}

void plugin_message_handle(PluginRuntime& runtime, core::Json event) {
    if (event.is_object()) {
        const std::string type = text_member(event, "type");
        const std::string id = text_member(event, "pluginId");
        std::lock_guard guard(runtime.registry_lock);
        if (auto found = runtime.registry.find(id); found != runtime.registry.end())
            entry_update(found->second, type, event);
    }
    if (runtime.event_sink)
        runtime.event_sink(std::move(event));
}

}  // namespace corvanta::host
