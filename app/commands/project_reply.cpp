// Project commands answer their own failures as values, so the page always gets a sentence to show.
#include "app/commands/project_reply.hpp"

#include "core/base/utf8.hpp"
#include "core/projects/paths.hpp"

namespace corvanta::app {

using core::Json;

Json project_fail(const std::string& reason, const std::string& error) {
    return Json{{"ok", false}, {"reason", reason}, {"error", error}};
}

Json project_name_fail(const core::NameProblem& problem) {
    return Json{{"ok", false}, {"reason", "name"}, {"code", problem.code}, {"error", problem.error}};
}

Json settings_patch_reply(State& state, const Json& patch) {
    if (!patch.is_object() || patch.empty())
        return Json::object();
    state.settings->patch(patch);
    return patch;
}

std::variant<std::string, Json> request_root(const Json& payload, const State& state) {
    const std::string settings_root = state.settings->root();
    if (!payload.is_object())
        return settings_root;
    auto root = payload.find("root");
    if (root == payload.end() || !root->is_string())
        return settings_root;
    const std::string given(core::unicode_trim(root->get_ref<const std::string&>()));
    if (given.empty())
        return settings_root;
    // The page names the workspace it shows; any other folder would widen what a project
    // command may create, move or delete.
    if (core::path_eq(given, settings_root))
        return given;
    auto workspaces = state.settings->get_key("workspaces");
    if (workspaces && workspaces->is_array())
        for (const Json& workspace : *workspaces) {
            if (!workspace.is_object())
                continue;
            auto saved = workspace.find("root");
            if (saved != workspace.end() && saved->is_string() && core::path_eq(given, saved->get_ref<const std::string&>()))
                return given;
        }
    return project_fail("no-root", given + " is not the root of any workspace");
}

}  // namespace corvanta::app
