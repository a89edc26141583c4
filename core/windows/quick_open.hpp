// Where the quick-open shortcut puts the dashboard: the monitor it chooses from the saved
// `quickOpen` record, the monitors and the pointer. The record's normal form is
// `quickopen_settings_read` (core/settings/settings.hpp), which the settings load also uses.
#pragma once

#include <optional>
#include <utility>

#include "core/base/json.hpp"
#include "core/settings/settings.hpp"
#include "core/windows/displays.hpp"

namespace corvanta::core {

// True unless the normal form's `toggle` is the boolean false.
bool quickopen_toggle_get(const Json& normal);

// Nothing for "stay" or no monitors. "display": the saved monitor found again, else the primary,
// else the first. "cursor": the monitor under the pointer (logical pixels), else the one whose
// centre is nearest; the primary or the first when the pointer could not be read.
std::optional<DisplayGeometry> quickopen_place(const Json& normal, const DisplayList& list,
                                               std::optional<std::pair<double, double>> cursor);

}  // namespace corvanta::core
