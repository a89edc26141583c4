/*
 * Sets up the global shortcuts and the bridge directly, then hands the longer-running pieces to
 * service_tasks_start, which spawns them in list order and waits for none.
 */
#include "app/services/services.hpp"

#include "app/services/bridge.hpp"
#include "app/services/discord_endpoint.hpp"
#include "app/services/hook_endpoint.hpp"
#include "app/services/hotkeys.hpp"
#include "app/services/plugin_start.hpp"
#include "app/services/studio_link.hpp"
#include "app/services/tasks.hpp"
#include "app/commands/updates.hpp"
#include "core/hooks/hook_report.hpp"

namespace corvanta::app {

// A dashboard window opened again runs this again, so a piece that may start only once needs its
// own guard, as studio_link_start has in studio_link_tried.
void services_start_all(Application& app) {
    hotkeys_register(app);
    app.bridge = bridge_start(app);
    // The lambdas hold app by reference and may run after this function has returned, so app must
    // outlive the tasks.
    service_tasks_start(app.runtime->io(),
                        {
                            {"the Studio link", "corvanta_host::studio::link", [&app] { return studio_link_start(app); }},
                            {"the hook endpoint", "corvanta_host::claude_hooks", [&app] {
                                 return hook_endpoint_start(app, {core::HOOK_PORTS.begin(), core::HOOK_PORTS.end()});
                             }},
                            {"the Discord mute endpoint", "corvanta_host::discord", [&app] { return mute_endpoint_start(app); }},
                            {"the plugin start-up", "Corvanta::services", [&app] { return services_start(app); }},
                            {"the update loop", "corvanta_host::update", [&app] { return update_loop(app); }},
                        });
}

}  // namespace corvanta::app
