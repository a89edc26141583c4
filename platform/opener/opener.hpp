// Handing addresses, files and folders to the programs the user chose for them.
#pragma once

#include <functional>
#include <string>

#include "core/base/result.hpp"

namespace corvanta::platform {

// Event-loop thread only: starts the program registered for the address's scheme on the address
// as given, or says why it could not.
core::Result<void> address_open(const std::string& address);

using PathOpened = std::function<void(core::Result<void>)>;

// Event-loop thread only; `opened` runs there later, once. A folder opens in the file manager and a
// file in the program registered for its type, except a file that would run as a program (the
// execute bit, a desktop entry, a type that executes): its folder opens instead. The disk is read
// off the event loop. `path` is absolute.
void path_open(const std::string& path, PathOpened opened);

}  // namespace corvanta::platform
