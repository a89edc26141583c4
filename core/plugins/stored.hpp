// What the plugins keep between runs: the two stores' maps and the rules of their entries, the
// texts their calls answer, and the linked plugin folders named in the settings.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

// Plugin id (or, among the secrets, "oauth:" and a plugin id) → that key's object of stored
// values. Ordered by the byte order of the keys, which is the order of the files.
using PluginValues = std::map<std::string, Json, std::less<>>;

inline constexpr std::string_view k_secret_store_refused =
    "this machine cannot store a secret securely, so Corvanta will not store it at all";
inline constexpr std::string_view k_storage_save_failed = "could not save plugin storage";
inline constexpr std::string_view k_secrets_seal_refused = "this machine refused to seal the secrets";
inline constexpr std::string_view k_secrets_not_unsealed = "the plugin secrets could not be unsealed on this account";

// "could not serialise the secrets: {}".
std::string secrets_serialise_failed(std::string_view why);
// "could not save the secrets: {}".
std::string secrets_save_failed(std::string_view why);

// The members of a JSON object text whose values are objects, members of other kinds passed over;
// nothing when the text is not a JSON object (or nests deeper than the host takes).
std::optional<PluginValues> plugin_values_parse(std::string_view text);

// The same, with a text that is not a JSON object giving none.
PluginValues plugin_values_read(std::string_view text);

// The whole map as one JSON object, keys in byte order.
Json plugin_values_json(const PluginValues& values);

// A call's `key`: the member "key" when it is a string, else the empty text. A payload that is not
// an object has no members.
std::string stored_key_arg(const Json& payload);

// A call's `value`: a copy of the member "value", null when it is missing.
Json stored_value_arg(const Json& payload);

// The value under `key` of the object kept for `id`; null when either is absent.
Json plugin_entry_get(const PluginValues& values, std::string_view id, std::string_view key);

// The names of the entries of `id`, in entry order.
std::vector<std::string> plugin_entry_names(const PluginValues& values, std::string_view id);

// Stores `value` under `key` in the object of `id` (made when missing). A new name goes last and a
// replaced value keeps its place; null removes the entry, and the last entry moves into its place.
void plugin_entry_put(PluginValues& values, std::string_view id, std::string_view key, Json value);

// "oauth:" followed by the plugin id. Plugin ids hold no ":", so these never meet a plugin's own key.
std::string oauth_store_key(std::string_view plugin_id);

// The member "tokens" kept under the plugin's OAuth key; null when there is none.
Json oauth_tokens_get(const PluginValues& secrets, std::string_view plugin_id);

// Sets the member "tokens" under the plugin's OAuth key; null removes the whole key.
void oauth_tokens_put(PluginValues& secrets, std::string_view plugin_id, Json tokens);

// The string elements of the setting `pluginLinks`, in order, others passed over; none when the
// setting is absent or not an array.
std::vector<std::string> plugin_links_from_setting(const Json* value);

}  // namespace corvanta::core
