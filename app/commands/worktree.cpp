// worktree_branches; the worktree list, add and remove join here.
#include "app/commands/worktree.hpp"

#include "core/command_args.hpp"
#include "host/worktree.hpp"

namespace corvanta::app {

core::Result<core::Json> worktree_branches(const core::Json& args) {
    core::CommandArgs reader(args, "worktree_branches");
    auto repo = CORVANTA_TRY(reader.required_string("repo"));
    return host::worktree_branches_read(repo);
}

void worktree_commands_add(Router& router, Application&) {
    router.add("worktree_branches", [](const CommandCall& call) { return worktree_branches(call.args); });
}

}  // namespace corvanta::app
