// The command is a task that does not await: the router runs it on the blocking pool, where two
// large files may be read and decoded without holding the window's loop.
#include "app/commands/studio_compare.hpp"

#include <string>

#include "core/router/command_args.hpp"
#include "host/studio/compare.hpp"

namespace corvanta::app {

namespace {

const std::string* non_empty_text(const core::Json& payload, const char* key) {
    if (!payload.is_object())
        return nullptr;
    const auto found = payload.find(key);
    if (found == payload.end() || !found->is_string() || found->get_ref<const std::string&>().empty())
        return nullptr;
    return &found->get_ref<const std::string&>();
}

core::Result<core::Json> studio_compare(const CommandCall& call) {
    core::CommandArgs args(call.args, "studio_compare");
    const core::Json payload = CORVANTA_TRY(args.required_any("payload"));
    const std::string* before = non_empty_text(payload, "before");
    const std::string* after = non_empty_text(payload, "after");
    if (!before || !after)
        return core::fail("comparing needs two captures");
    return host::captures_compare(*before, *after);
}

}  // namespace

void studio_compare_commands_add(Router& router) { router.add("studio_compare", studio_compare); }

}  // namespace corvanta::app
