// The sealed half of the plugin store: plugin secrets and OAuth sessions, sealed for this user
// under the purpose "plugins". Every function here is blocking (it reads the key or the disk)
// except the two reads.
#pragma once

#include <string_view>

#include "core/base/json.hpp"
#include "core/base/result.hpp"
#include "host/plugins/store.hpp"

namespace corvanta::host {

// Whether this machine can seal at all.
bool secret_store_probe();

// The secret under `key` for the plugin; null when there is none. Not blocking.
core::Json secrets_get(PluginStore& store, std::string_view plugin_id, std::string_view key);

// Probes first: the "cannot store a secret securely" text, and nothing changed, when sealing is
// not possible. Then stores (`value` null removes) and answers the outcome of `secrets_save`.
core::Result<void> secrets_set(PluginStore& store, std::string_view plugin_id, std::string_view key,
                               core::Json value);

// The plugin's kept OAuth session; null when there is none. Not blocking.
core::Json oauth_tokens_read(PluginStore& store, std::string_view plugin_id);

// Probes as `secrets_set` does, then keeps `tokens` as the plugin's session (null forgets it) and
// answers the outcome of `secrets_save`.
core::Result<void> oauth_tokens_write(PluginStore& store, std::string_view plugin_id, core::Json tokens);

// Seals the whole secrets map and writes it; the texts say which step failed.
core::Result<void> secrets_save(PluginStore& store);

// At start, before any plugin runs: fills the secrets map from "plugin-secrets.dat".
void secrets_load(PluginStore& store);

}  // namespace corvanta::host
