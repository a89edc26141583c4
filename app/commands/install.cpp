// Every command area that is built binds its handlers here; the rest answer "not available yet".
#include "app/application.hpp"
#include "app/commands/accounts.hpp"
#include "app/commands/bridge.hpp"
#include "app/commands/browser.hpp"
#include "app/commands/chat.hpp"
#include "app/commands/customize.hpp"
#include "app/commands/discord.hpp"
#include "app/commands/displays.hpp"
#include "app/commands/docs.hpp"
#include "app/commands/hooks.hpp"
#include "app/commands/integrations.hpp"
#include "app/commands/media.hpp"
#include "app/commands/notify.hpp"
#include "app/commands/plugins.hpp"
#include "app/commands/open.hpp"
#include "app/commands/plans.hpp"
#include "app/commands/popouts.hpp"
#include "app/commands/projects.hpp"
#include "app/commands/registry.hpp"
#include "app/commands/rojo.hpp"
#include "app/commands/runs.hpp"
#include "app/commands/settings.hpp"
#include "app/commands/studio.hpp"
#include "app/commands/studio_artefacts.hpp"
#include "app/commands/studio_compare.hpp"
#include "app/commands/studio_windows.hpp"
#include "app/commands/support.hpp"
#include "app/commands/terminals.hpp"
#include "app/commands/updates.hpp"
#include "app/commands/view.hpp"
#include "app/commands/windows.hpp"
#include "app/commands/worktree.hpp"

namespace corvanta::app {

// Needs app.router to be set, since each line dereferences it. The handlers shown for areas such
// as chat, documents and Discord keep a reference or pointer to `app`, so it must stay at the same
// address for as long as the router can call them. A new area needs its header above and a line
// here.
void commands_install(Application& app) {
    settings_commands_add(*app.router, app);
    customize_commands_add(*app.router, app);
    accounts_commands_add(*app.router, app);
    project_commands_add(*app.router, app);
    // Plans and runs are given the router alone, so their handlers receive no Application from
    // here.
    plan_commands_add(*app.router);
    run_commands_add(*app.router);
    terminal_commands_add(*app.router, app);
    view_commands_add(*app.router, app);
    registry_commands_add(*app.router, app);
    worktree_commands_add(*app.router, app);
    bridge_commands_add(*app.router, app);
    open_commands_add(*app.router, app);
    notify_commands_add(*app.router, app);
    display_commands_add(*app.router, app);
    popout_commands_add(*app.router, app);
    window_commands_add(*app.router, app);
    // Can be bound before the hook endpoint is up, because its handlers ask for the port when they
    // are called.
    hook_commands_add(*app.router, app);
    integration_commands_add(*app.router, app);
    chat_commands_add(*app.router, app);
    doc_commands_add(*app.router, app);
    media_commands_add(*app.router, app);
    browser_commands_add(*app.router, app);
    studio_commands_add(*app.router, app);
    rojo_commands_add(*app.router, app);
    // Comparing and artefacts also take only the router, unlike the Studio areas around them.
    studio_compare_commands_add(*app.router);
    studio_artefact_commands_add(*app.router);
    studio_window_commands_add(*app.router, app);
    plugin_commands_add(*app.router, app);
    update_commands_add(*app.router, app);
    support_commands_add(*app.router, app);
    // Also independent of start-up order: the handlers look for the mute record at each call and
    // manage without one.
    discord_commands_add(*app.router, app);
}

}  // namespace corvanta::app
