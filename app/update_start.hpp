// The exit's last step: a staged update's installer started, detached, to replace this copy once
// it has ended.
#pragma once

namespace corvanta::app {

struct Application;

// Nothing staged, or the staged file gone: nothing happens. A failure is logged, never raised.
void update_installer_start(Application& app);

}  // namespace corvanta::app
