// Every command area that is built binds its handlers here; the rest answer "not available yet".
#include "app/application.hpp"
#include "app/commands/settings.hpp"

namespace corvanta::app {

void commands_install(Application& app) {
    settings_commands_add(*app.router, app);
}

}  // namespace corvanta::app
