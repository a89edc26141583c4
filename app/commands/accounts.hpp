// The account commands: list the accounts of each agent tool, add one with its own folder, and
// remove one, its folder too when asked.
#pragma once

#include <filesystem>

#include "app/application.hpp"
#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "host/settings/settings_store.hpp"

namespace corvanta::app {

void accounts_commands_add(Router& router, Application& app);

// The handlers' bodies, over the settings and the application-data folder they work in.
core::Result<core::Json> accounts_list(const host::SettingsStore& settings);
core::Result<core::Json> accounts_add(host::SettingsStore& settings, const std::filesystem::path& app_data,
                                      const core::Json& args);
core::Result<core::Json> accounts_remove(host::SettingsStore& settings, const std::filesystem::path& app_data,
                                         const core::Json& args);

}  // namespace corvanta::app
