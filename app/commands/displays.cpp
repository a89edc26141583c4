// displays_list never rejects: monitors that cannot be listed answer [].
#include "app/commands/displays.hpp"

#include "app/displays.hpp"

namespace corvanta::app {

void display_commands_add(Router& router, Application& app) {
    router.add("displays_list", [&app](const CommandCall&) -> core::Result<core::Json> {
        return displays_list_json(*app.shell);
    });
}

}  // namespace corvanta::app
