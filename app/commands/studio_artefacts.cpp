// Both are tasks that do not await: the router runs them on the blocking pool, off the window's loop.
#include "app/commands/studio_artefacts.hpp"

#include "core/router/command_args.hpp"
#include "host/studio/artefacts.hpp"

namespace corvanta::app {

void studio_artefact_commands_add(Router& router) {
    router.add("studio_artefact_read", [](const CommandCall& call) -> core::Result<core::Json> {
        core::CommandArgs args(call.args, call.name);
        const std::string path = CORVANTA_TRY(args.optional_string("path")).value_or("");
        return host::studio_artefact_read(path);
    });
    router.add("studio_artefact_write", [](const CommandCall& call) -> core::Result<core::Json> {
        core::CommandArgs args(call.args, call.name);
        const std::string path = CORVANTA_TRY(args.optional_string("path")).value_or("");
        const std::string text = CORVANTA_TRY(args.optional_string("text")).value_or("");
        return host::studio_artefact_write(path, text);
    });
}

}  // namespace corvanta::app
