// The settings commands: the whole record, a patch of top-level keys, and the backend description.
#include "app/commands/settings.hpp"

#include "core/base/utf8.hpp"
#include "core/router/command_args.hpp"
#include "platform/process/shells.hpp"

namespace corvanta::app {

std::string term_shell_setting(const host::SettingsStore& settings) {
    auto shell = settings.get_key("shell");
    if (shell && shell->is_string() && !shell->get<std::string>().empty())
        return shell->get<std::string>();
    return platform::shell_default();
}

void settings_commands_add(Router& router, Application& app) {
    router.add("settings_get", [&app](const CommandCall&) -> core::Result<core::Json> {
        return app.state->settings->snapshot();
    });
    router.add("settings_set", [&app](const CommandCall& call) -> core::Result<core::Json> {
        core::CommandArgs args(call.args, call.name);
        auto patch = args.required_object("patch");
        if (!patch)
            return core::fail(patch.error());
        return app.state->settings->patch(*patch);
    });
    router.add("backend_info", [&app](const CommandCall&) -> core::Result<core::Json> {
        core::Json info = core::Json::object();
        info["backend"] = "pty";
        info["shell"] = term_shell_setting(*app.state->settings);
        info["platform"] = "linux";
        info["settingsPath"] = core::utf8_lossy(app.state->settings->path().string());
        // Present only while saves are refused; the page shows it among its start-up notes.
        if (const std::string& refusal = app.state->settings->save_refusal(); !refusal.empty())
            info["settingsNotice"] = core::utf8_lossy(refusal);
        return info;
    });
}

}  // namespace corvanta::app
