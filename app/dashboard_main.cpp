// The dashboard library's one exported entry, called by the executable when it is not the tool server.
#include "app/startup.hpp"

extern "C" __attribute__((visibility("default"))) int corvanta_dashboard_run(int, char**) {
    return corvanta::app::dashboard_run();
}
