// The orderly exit: what the dashboard started is ended and what it keeps in memory is written,
// in one fixed order, before the event loop stops.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

// Event loop, when the window shell raises its exit request; never vetoes it. Holds the loop only
// as long as its bounded steps take.
void exit_requested(Application& app, int code);

}  // namespace corvanta::app
