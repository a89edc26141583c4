// The application menu: built once, its update item following the updater, and its events.
#pragma once

#include <optional>
#include <string>

#include "core/base/json.hpp"

namespace corvanta::app {

struct Application;

// Builds the menu, or changes only its update item once built; the same label twice changes
// nothing. Any thread: the widgets change on the event loop.
void menu_build(Application& app, const core::Json& status);

// The shell's menu handler, on the event loop: `checked` is a check item's mark after the click.
void menu_event_route(Application& app, const std::string& id, bool checked);

// The first window with a page that has the focus, else "main"; nothing when neither exists.
std::optional<std::string> focused_window(Application& app);

}  // namespace corvanta::app
