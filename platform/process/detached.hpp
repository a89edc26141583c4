// Programs handed something and left to run on by themselves (an editor on a folder): nothing of
// this process reaches them, and they outlive it.
#pragma once

#include "core/base/result.hpp"
#include "platform/process/process.hpp"

namespace corvanta::platform {

// Event-loop thread only. The program leads a session of its own with its standard streams on
// the null device and no other descriptor of ours; the event loop reaps it when it ends. Fails
// with the system's reason when it cannot be started (a bare name not found on PATH included).
core::Result<void> program_start_detached(const ProcessSpawn& spawn);

}  // namespace corvanta::platform
