// Every command reads the file afresh; a change goes through the agents' one writer, which keeps a
// backup and starts over when Codex rewrites the file between our read and our rename.
#include "host/integrations/mcp/codex.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include "core/base/utf8.hpp"
#include "core/integrations/codex_toml.hpp"
#include "core/servers/integration_result.hpp"
#include "host/integrations/agent_config.hpp"
#include "host/integrations/own_exe.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folders.hpp"

namespace corvanta::host {

namespace {

using core::Json;

std::string shown(const std::filesystem::path& path) { return core::utf8_lossy(path.string()); }

// A missing file is an empty configuration.
core::Result<std::string> config_text(const std::filesystem::path& path) {
    const platform::OwnFileRead read = platform::read_own_file(path);
    switch (read.found) {
    case platform::OwnFileRead::Found::Missing: return std::string();
    case platform::OwnFileRead::Found::Unreadable: return core::fail("could not read " + shown(path) + ": " + read.reason);
    case platform::OwnFileRead::Found::Bytes: break;
    }
    return read.bytes;
}

Json codex_change(const AgentConfigTextEdit& edit) {
    // Codex's "env" tables may hold secrets, so a file we create is the user's alone.
    auto written = agent_config_edit_text(codex_config_path(), edit, 0600);
    if (!written)
        return core::integration_result_own(core::fail(written.error()), codex_own_status());
    return core::integration_result_own(codex_own_status(), Json());
}

}  // namespace

std::filesystem::path codex_config_path() {
    const char* home = std::getenv("CODEX_HOME");
    if (home != nullptr && *home != '\0')
        return std::filesystem::path(home) / "config.toml";
    return std::filesystem::path(platform::profile_dir()) / ".codex" / "config.toml";
}

Json codex_own_status() {
    const auto path = codex_config_path();
    return core::codex_own_status_of(shown(path), own_exe_path(), config_text(path));
}

Json codex_install() {
    const std::string exe = own_exe_path();
    const std::string named = shown(codex_config_path());
    // Rewritten also when current, so that the backup is fresh.
    return codex_change([&](const std::optional<std::string>& bytes) -> core::Result<std::optional<std::string>> {
        return std::optional<std::string>(CORVANTA_TRY(core::codex_own_installed(bytes.value_or(""), exe, named)));
    });
}

Json codex_uninstall() {
    const std::string named = shown(codex_config_path());
    return codex_change([&](const std::optional<std::string>& bytes) -> core::Result<std::optional<std::string>> {
        return core::codex_own_removed(bytes.value_or(""), named);
    });
}

}  // namespace corvanta::host
