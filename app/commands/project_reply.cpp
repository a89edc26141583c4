// Project commands answer their own failures as values, so the page always gets a sentence to show.
#include "app/commands/project_reply.hpp"

#include "core/base/utf8.hpp"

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

std::string request_root(const Json& payload, const State& state) {
    if (payload.is_object()) {
        auto root = payload.find("root");
        if (root != payload.end() && root->is_string()) {
            const std::string_view trimmed = core::unicode_trim(root->get_ref<const std::string&>());
            if (!trimmed.empty())
                return std::string(trimmed);
        }
    }
    return state.settings->root();
}

}  // namespace corvanta::app
