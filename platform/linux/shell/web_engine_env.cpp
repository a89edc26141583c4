// Environment for the web process, read by its script engine when it starts.
#include <cstdlib>

#include "platform/shell/shell.hpp"

namespace corvanta::platform {

void web_engine_prepare() {
    // The script engine sizes its heap to the machine's memory: on a large machine it lets a flood
    // of terminal output pile up hundreds of megabytes of dead strings before it collects. Sized as
    // for a 1 GiB machine it collects sooner, at no cost to drawing. A value the user set stands.
    setenv("JSC_forceRAMSize", "1073741824", 0);
}

}  // namespace corvanta::platform
