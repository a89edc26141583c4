// Children of ours that nobody waits for, reaped by the GLib event loop when they end.
#pragma once

namespace corvanta::platform {

// Any thread; the reaping runs on the default main context. A pid that is already gone is left.
void loop_reap(int pid);

}  // namespace corvanta::platform
