// The application's two global shortcuts: the quick-open key and the opacity key.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

// Registers both afresh from the settings and records the outcome of each. The window shell has
// no global-shortcut facility yet, so nothing is registered and both stay "not registered", as
// they start.
void hotkeys_register(Application& app);

}  // namespace corvanta::app
