// The plan list for the page's composer and hub, read from the plans folder at every call.
#include "app/commands/plans.hpp"

#include "core/utf8.hpp"
#include "host/plans.hpp"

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
}

}  // namespace corvanta::app
