/*
 * Registers two handlers that each take one required argument from the call and pass it to the
 * host layer: `path` must be text, while `payload` may be any JSON.
 */
#include "app/commands/runs.hpp"

#include "core/router/command_args.hpp"
#include "host/runner/run_files.hpp"

namespace corvanta::app {

void run_commands_add(Router& router) {
    router.add("run_read", [](const CommandCall& call) -> core::Result<core::Json> {
        core::CommandArgs args(call.args, call.name);
        return host::run_read(CORVANTA_TRY(args.required_string("path")));
    });
    router.add("run_tick", [](const CommandCall& call) -> core::Result<core::Json> {
        core::CommandArgs args(call.args, call.name);
        return host::run_tick(CORVANTA_TRY(args.required_any("payload")));
    });
}

}  // namespace corvanta::app
