// The media commands: `media_probe` and `media_stash` on the blocking pool (the disk, and up to
// 32 MB written and synced, stay off the event loop), and `media_pick`'s open-file dialog.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

void media_commands_add(Router& router, Application& app);

}  // namespace corvanta::app
