// Transparency and quick open: opacity_set, opacity_status, quickopen_status, quickopen_set,
// quickopen_preview, and a popout's own popout_opacity.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

void window_commands_add(Router& router, Application& app);

}  // namespace corvanta::app
