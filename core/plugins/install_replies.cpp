/*
 * Builds the JSON answers for reviewing, installing and removing plugins, along with the sentences
 * that go into refusals. A review is put together from a loaded plugin and the caller's facts,
 * while reply_with extends a reply the caller already has. No state is kept between calls, so the
 * functions can be used in any order.
 */
#include "core/plugins/install_replies.hpp"

#include <fmt/format.h>

#include "core/base/ascii.hpp"

namespace corvanta::core {

namespace {

// Hands back a copy, so a review does not point into the manifest it was read from.
Json member_or_null(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    return found == object.end() ? Json(nullptr) : *found;
}

}  // namespace

Json plugin_review_reply(const LoadedPlugin& plugin, const PluginReviewFacts& facts) {
    Json review = Json::object();
    review["id"] = plugin.id;
    const Json name = member_or_null(plugin.manifest, "name");
    // A missing or null name falls back to the id, while version, author and description stay
    // null.
    review["name"] = name.is_null() ? Json(plugin.id) : name;
    review["version"] = member_or_null(plugin.manifest, "version");
    review["author"] = member_or_null(plugin.manifest, "author");
    review["description"] = member_or_null(plugin.manifest, "description");
    review["manifest"] = plugin.manifest;
    review["files"] = plugin.files.size();
    review["bytes"] = plugin_files_bytes(plugin.files);
    review["replacesInstalled"] = facts.replaces_installed;
    // With both facts true the reply says replacesInstalled true and shadowsBundled false, so at
    // most one of them is reported.
    review["shadowsBundled"] = facts.shadows_bundled && !facts.replaces_installed;
    review["digest"] = plugin_digest(plugin);
    review["from"] = facts.from;
    review["linkable"] = facts.linkable;
    Json reply = Json::object();
    reply["ok"] = true;
    reply["plugin"] = std::move(review);
    return reply;
}

Json plugin_refusal(std::string_view error) {
    Json reply = Json::object();
    reply["ok"] = false;
    reply["error"] = std::string(error);
    return reply;
}

Json reply_with(Json reply, std::initializer_list<std::pair<std::string_view, Json>> keys) {
    // The elements of an initializer_list are const, so each value is copied, not moved.
    for (const auto& [key, value] : keys)
        reply[std::string(key)] = value;
    return reply;
}

Json manifest_version(const PluginManifest& manifest) { return member_or_null(manifest, "version"); }

bool plugin_id_ok(std::string_view id) {
    if (id.empty() || id.size() > 64)
        return false;
    // Dots and slashes are outside the set, so an accepted id cannot be ".." or name a nested
    // path.
    for (const char c : id)
        if (!((c >= 'a' && c <= 'z') || ascii_digit(c) || c == '-'))
            return false;
    return true;
}

std::string plugin_changed_id(std::string_view read, std::string_view given) {
    return fmt::format("that now holds {} rather than {}", read, given);
}

std::string plugin_changed_since_review(std::string_view id) {
    return fmt::format("{} has changed since you read it — look again before installing", id);
}

}  // namespace corvanta::core
