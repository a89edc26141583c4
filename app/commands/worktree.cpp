// worktree_list, worktree_branches and worktree_add; removing a worktree joins here.
#include "app/commands/worktree.hpp"

#include "core/router/command_args.hpp"
#include "host/projects/worktree.hpp"

namespace corvanta::app {

core::Result<core::Json> worktree_list(const core::Json& args) {
    core::CommandArgs reader(args, "worktree_list");
    auto repo = CORVANTA_TRY(reader.required_string("repo"));
    return host::worktree_list_read(repo);
}

core::Result<core::Json> worktree_branches(const core::Json& args) {
    core::CommandArgs reader(args, "worktree_branches");
    auto repo = CORVANTA_TRY(reader.required_string("repo"));
    return host::worktree_branches_read(repo);
}

core::Result<core::Json> worktree_add(const core::Json& args, const core::Json& settings) {
    core::CommandArgs reader(args, "worktree_add");
    host::WorktreeAddRequest request;
    request.repo = CORVANTA_TRY(reader.required_string("repo"));
    request.branch = CORVANTA_TRY(reader.required_string("branch"));
    request.base = CORVANTA_TRY(reader.optional_string("base"));
    request.path = CORVANTA_TRY(reader.optional_string("path"));
    if (auto root = settings.find("worktreeRoot"); settings.is_object() && root != settings.end() && root->is_string())
        request.root = root->get<std::string>();
    return host::worktree_add_run(request);
}

void worktree_commands_add(Router& router, Application& app) {
    router.add("worktree_list", [](const CommandCall& call) { return worktree_list(call.args); });
    router.add("worktree_branches", [](const CommandCall& call) { return worktree_branches(call.args); });
    router.add("worktree_add", [&app](const CommandCall& call) {
        return worktree_add(call.args, app.state->settings->snapshot());
    });
}

}  // namespace corvanta::app
