// The plan commands: the list, read from the plans folder at every call, saving and deleting plan
// files, and the preparation of a plan for opening.
#include "app/commands/plans.hpp"

#include "core/base/utf8.hpp"
#include "core/plans/prepare.hpp"
#include "core/router/command_args.hpp"
#include "host/plans/plans.hpp"

namespace corvanta::app {

core::Json plan_list() {
    const std::filesystem::path folder = host::plans_dir();
    core::Json answer = core::Json::object();
    answer["plans"] = host::plan_entries_read(folder);
    answer["folder"] = core::utf8_lossy(folder.string());
    return answer;
}

void plan_commands_add(Router& router) {
    router.add("plan_list", [](const CommandCall&) -> core::Result<core::Json> { return plan_list(); });
    router.add("plan_save", [](const CommandCall& call) -> core::Result<core::Json> {
        core::CommandArgs args(call.args, call.name);
        return host::plan_save(host::plans_dir(), CORVANTA_TRY(args.required_any("payload")));
    });
    router.add("plan_delete", [](const CommandCall& call) -> core::Result<core::Json> {
        core::CommandArgs args(call.args, call.name);
        return host::plan_delete(host::plans_dir(), CORVANTA_TRY(args.required_string("file")));
    });
    router.add("plan_prepare", [](const CommandCall& call) -> core::Result<core::Json> {
        core::CommandArgs args(call.args, call.name);
        return core::plan_prepare(CORVANTA_TRY(args.required_any("payload")));
    });
}

}  // namespace corvanta::app
