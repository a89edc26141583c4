// The answers of the commands that add and remove plugins: the review of a plugin read from a
// source, the keys an install or a removal adds to the list reply, and the id check a removal
// makes before any path is formed.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/json.hpp"
#include "core/plugins/plugin_files.hpp"

namespace corvanta::core {

// What the review needs to know beyond the plugin itself.
struct PluginReviewFacts {
    bool replaces_installed = false;
    bool shadows_bundled = false;  // only when it replaces nothing installed
    std::string from;              // a repository's label, else the source as given
    bool linkable = false;         // the source names a folder
};

// {ok true, plugin {id, name, version, author, description, manifest, files, bytes,
// replacesInstalled, shadowsBundled, digest, from, linkable}}.
Json plugin_review_reply(const LoadedPlugin& plugin, const PluginReviewFacts& facts);

// {ok false, error}.
Json plugin_refusal(std::string_view error);

// The reply with each key set in order: a key already there keeps its place, a new one goes last.
Json reply_with(Json reply, std::initializer_list<std::pair<std::string_view, Json>> keys);

// The manifest's `version` as written, or null.
Json manifest_version(const PluginManifest& manifest);

// 1 to 64 characters, each a lower-case ASCII letter, a digit or "-".
bool plugin_id_ok(std::string_view id);

inline constexpr std::string_view k_not_a_plugin_id = "that is not a plugin id";

// "that now holds {} rather than {}".
std::string plugin_changed_id(std::string_view read, std::string_view given);
// "{} has changed since you read it — look again before installing".
std::string plugin_changed_since_review(std::string_view id);

}  // namespace corvanta::core
