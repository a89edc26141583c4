// Where the watch table's reports go: the customization and plugin-link watches to their
// subsystems, document changes to every window as "doc:changed".
#pragma once

#include "app/application.hpp"
#include "core/base/json.hpp"

namespace corvanta::app {

// Called on the watch reporting thread; `app` is null before the dashboard's loop runs and after
// it ends, and the event is then dropped.
void watch_event_route(Application* app, const core::Json& event);

}  // namespace corvanta::app
