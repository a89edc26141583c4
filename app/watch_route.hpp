// Where the reports of the watch table, the plugin runtime and the hook endpoint go: a pack
// rescan, a desktop notification, and in most cases an event to the pages.
#pragma once

#include "app/application.hpp"
#include "core/base/json.hpp"

namespace corvanta::app {

// Called on the watch reporting thread; `app` is null before the dashboard's loop runs and after
// it ends, and the event is then dropped.
void watch_event_route(Application* app, const core::Json& event);

// The plugin runtime's sink for every supervisor event, after its own handling: a "notify" event
// also becomes a desktop notification. Any thread.
void plugin_event_route(Application& app, const core::Json& event);

// The hook endpoint's notifier, once per hook post applied to a tile's agent state. Any thread.
void claude_changed_emit(Application& app);

}  // namespace corvanta::app
