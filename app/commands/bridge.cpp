// bridge_reply hands the whole payload to the request waiting under its rid; anything else, late
// answers included, is dropped. It always answers null.
#include "app/commands/bridge.hpp"

#include "core/mcp/bridge_forward.hpp"
#include "core/router/command_args.hpp"

namespace corvanta::app {

namespace {

core::Result<core::Json> bridge_reply(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto payload = CORVANTA_TRY(args.required_any("payload"));
    if (auto rid = core::bridge_reply_rid(payload))
        app.state->bridge_requests.resolve(*rid, std::move(payload));
    return core::Json(nullptr);
}

}  // namespace

void bridge_commands_add(Router& router, Application& app) {
    router.add("bridge_reply", [&app](const CommandCall& call) { return bridge_reply(app, call); });
}

}  // namespace corvanta::app
