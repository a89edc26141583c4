// Every failure goes into the reply with the status read after it, so the page can always show
// where things stand.
#include "host/integrations/hook_settings.hpp"

#include <cstdlib>

#include "core/base/utf8.hpp"
#include "core/hooks/hook_entries.hpp"
#include "core/servers/integration_result.hpp"
#include "host/integrations/agent_config.hpp"
#include "host/log/log.hpp"
#include "platform/files/folders.hpp"

namespace corvanta::host {

namespace {

constexpr const char* k_target = "Corvanta::hooks";

std::string shown(const std::filesystem::path& path) { return core::utf8_lossy(path.string()); }

// Called after the edit, so the status shows the file as it now is, even when the edit failed.
// Only failure is told apart: a change and an edit with nothing to do give the same reply.
core::Json reply_with_status(const core::Result<bool>& changed, std::optional<std::uint16_t> port) {
    const core::Json status = hooks_status_read(port);
    if (!changed)
        return core::integration_result_own(core::fail(changed.error()), status);
    return core::integration_result_own(status, status);
}

}  // namespace

std::filesystem::path claude_settings_path() {
    const char* config = std::getenv("CLAUDE_CONFIG_DIR");
    // An empty variable counts as unset; otherwise the path would be a bare "settings.json" in the
    // working directory.
    if (config != nullptr && *config != '\0')
        return std::filesystem::path(config) / "settings.json";
    return std::filesystem::path(platform::profile_dir()) / ".claude" / "settings.json";
}

core::Json hooks_status_read(std::optional<std::uint16_t> port) {
    const std::filesystem::path path = claude_settings_path();
    // Without a port the settings file is not opened. With one, a failed read is handed on as a
    // result and does not end the call.
    if (!port)
        return core::hooks_status_no_port(shown(path));
    return core::hooks_status_of(shown(path), *port, agent_config_read(path));
}

core::Json hooks_install(std::optional<std::uint16_t> port) {
    // Refused before the file is touched, as the entries need a port.
    if (!port)
        return reply_with_status(
            core::fail("Corvanta has no hook port to install — another program is using them all."), port);
    const std::filesystem::path path = claude_settings_path();
    const std::string named = shown(path);
    // May run up to three times when another program changes the file meanwhile, so it must build
    // its result from the `settings` it is given. It never returns an empty optional, so success
    // means the file was written.
    auto written = agent_config_edit(path, [&](const core::Json& settings) -> core::Result<std::optional<core::Json>> {
        return std::optional<core::Json>(CORVANTA_TRY(core::hooks_install_edit(settings, *port, named)));
    });
    if (written)
        log_info(k_target, "hook entries for port {} written to {}", *port, named);
    else
        log_warn(k_target, "hook entries not installed: {}", written.error());
    return reply_with_status(written, port);
}

core::Json hooks_uninstall(std::optional<std::uint16_t> port) {
    const std::filesystem::path path = claude_settings_path();
    const std::string named = shown(path);
    // The port plays no part in the removal; it is needed only for the status in the reply.
    auto written = agent_config_edit(path, [&](const core::Json& settings) {
        return core::hooks_uninstall_edit(settings, named);
    });
    // There are three outcomes: true means written, false means there was nothing to remove and is
    // not logged, and an error gives the warning.
    if (written && *written)
        log_info(k_target, "hook entries removed from {}", named);
    else if (!written)
        log_warn(k_target, "hook entries not removed: {}", written.error());
    return reply_with_status(written, port);
}

}  // namespace corvanta::host
