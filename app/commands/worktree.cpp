// worktree_list, worktree_branches, worktree_add and worktree_remove.
#include "app/commands/worktree.hpp"

#include "core/router/command_args.hpp"
#include "host/projects/worktree.hpp"

namespace corvanta::app {

// The arguments are taken by value because a coroutine can outlive the call that started it; a
// reference could dangle by the time the body runs. `children` is a reference and must stay alive
// until the coroutine ends.
boost::asio::awaitable<core::Result<core::Json>> worktree_list(host::ChildWaiter& children, core::Json args) {
    core::CommandArgs reader(args, "worktree_list");
    const std::string repo = CORVANTA_CO_TRY(reader.required_string("repo"));
    co_return co_await host::worktree_list_read(children, repo);
}

// Follows the same pattern as worktree_list: its own copy of the arguments, then the host's reply
// passed on unchanged.
boost::asio::awaitable<core::Result<core::Json>> worktree_branches(host::ChildWaiter& children, core::Json args) {
    core::CommandArgs reader(args, "worktree_branches");
    const std::string repo = CORVANTA_CO_TRY(reader.required_string("repo"));
    co_return co_await host::worktree_branches_read(children, repo);
}

// The settings are a copy as well, so a change made while the command is running does not affect
// it.
boost::asio::awaitable<core::Result<core::Json>> worktree_add(host::ChildWaiter& children, core::Json args,
                                                              core::Json settings) {
    core::CommandArgs reader(args, "worktree_add");
    host::WorktreeAddRequest request;
    request.repo = CORVANTA_CO_TRY(reader.required_string("repo"));
    request.branch = CORVANTA_CO_TRY(reader.required_string("branch"));
    // A missing base or path is handed on as missing, which leaves the choice to the host's run.
    request.base = CORVANTA_CO_TRY(reader.optional_string("base"));
    request.path = CORVANTA_CO_TRY(reader.optional_string("path"));
    // `find` on JSON that is not an object returns the end iterator, so calling it before the type
    // check does no harm. A root that is not text is passed over without an error and the request
    // keeps its initial root.
    if (auto root = settings.find("worktreeRoot"); settings.is_object() && root != settings.end() && root->is_string())
        request.root = root->get<std::string>();
    co_return co_await host::worktree_add_run(children, std::move(request));
}

boost::asio::awaitable<core::Result<core::Json>> worktree_remove(host::ChildWaiter& children, core::Json args) {
    core::CommandArgs reader(args, "worktree_remove");
    std::string repo = CORVANTA_CO_TRY(reader.required_string("repo"));
    std::string path = CORVANTA_CO_TRY(reader.required_string("path"));
    // A missing `force` counts as false, so a forced removal has to be asked for explicitly.
    const std::optional<bool> force = CORVANTA_CO_TRY(reader.optional_bool("force"));
    co_return co_await host::worktree_remove_run(children, std::move(repo), std::move(path), force.value_or(false));
}

// The handlers copy `call.args` into the coroutine's parameters when they are called, before the
// body starts, so the call itself need not live until the work is done.
void worktree_commands_add(Router& router, Application& app) {
    router.add_async("worktree_list",
                     [&app](const CommandCall& call) { return worktree_list(*app.state->children, call.args); });
    router.add_async("worktree_branches",
                     [&app](const CommandCall& call) { return worktree_branches(*app.state->children, call.args); });
    router.add_async("worktree_add", [&app](const CommandCall& call) {
        // The snapshot is taken for each call, so a new worktree root applies to the next
        // worktree_add without a restart.
        return worktree_add(*app.state->children, call.args, app.state->settings->snapshot());
    });
    router.add_async("worktree_remove",
                     [&app](const CommandCall& call) { return worktree_remove(*app.state->children, call.args); });
}

}  // namespace corvanta::app
