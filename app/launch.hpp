// The executable's entry: the tool-server mode or the dashboard.
#pragma once

namespace corvanta::app {

int app_run(int argc, char** argv);

}  // namespace corvanta::app
