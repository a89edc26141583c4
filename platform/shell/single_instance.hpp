// Reaching the dashboard that already runs, for a start that must not run beside it.
#pragma once

#include <string>

namespace corvanta::platform {

// Asks the dashboard listening under `identifier` in this user's runtime folder to come to the
// front; false when none answered there.
bool running_instance_raise(const std::string& identifier);

}  // namespace corvanta::platform
