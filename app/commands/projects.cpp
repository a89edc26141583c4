// Project commands answered from the discovery scan, the name rules and the folder dialog.
#include "app/commands/projects.hpp"

#include <filesystem>
#include <future>
#include <memory>

#include "core/command_args.hpp"
#include "core/discovery.hpp"
#include "core/project_names.hpp"
#include "host/discovery.hpp"

namespace corvanta::app {

namespace {

using core::Json;
using core::Result;

constexpr const char* k_root_title = "Choose a root folder for this workspace";
constexpr const char* k_template_title = "Choose a folder to copy the new project from";

Result<Json> discover(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto given = CORVANTA_TRY(args.optional_string("root"));
    const std::string root = given && !given->empty() ? *given : app.state->settings->root();
    auto setting = app.state->settings->get_key("createdProjects");
    const auto created = core::created_projects_set(setting ? &*setting : nullptr);
    return host::projects_discover(root, created, app.state->rojo_ports);
}

std::string dialog_start(Application& app, const std::optional<std::string>& given) {
    std::error_code error;
    if (given && !given->empty() && std::filesystem::is_directory(*given, error))
        return *given;
    return app.state->settings->root();
}

Json chosen_json(const std::optional<std::string>& chosen) { return chosen ? Json(*chosen) : Json(nullptr); }

Result<Json> root_choose(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto current = CORVANTA_TRY(args.optional_string("current"));
    return chosen_json(app.shell->folder_pick(call.window, k_root_title, dialog_start(app, current)));
}

// A task: the dialog belongs to the event loop, and the task waits for it there.
Result<Json> project_template_pick(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto start = CORVANTA_TRY(args.optional_string("start"));
    auto picked = std::make_shared<std::promise<std::optional<std::string>>>();
    auto answer = picked->get_future();
    app.shell->post([&app, picked, window = call.window, from = dialog_start(app, start)] {
        picked->set_value(app.shell->folder_pick(window, k_template_title, from));
    });
    return chosen_json(answer.get());
}

Result<Json> project_name_check(const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto name = CORVANTA_TRY(args.optional_string("name"));
    auto checked = core::project_name_validate(name.value_or(""));
    if (auto* problem = std::get_if<core::NameProblem>(&checked))
        return Json{{"ok", false}, {"code", problem->code}, {"error", problem->error}};
    return Json{{"ok", true}, {"name", std::get<std::string>(checked)}};
}

}  // namespace

void project_commands_add(Router& router, Application& app) {
    router.add("discover", [&app](const CommandCall& call) { return discover(app, call); });
    router.add("root_choose", [&app](const CommandCall& call) { return root_choose(app, call); });
    router.add("project_template_pick", [&app](const CommandCall& call) { return project_template_pick(app, call); });
    router.add("project_name_check", [](const CommandCall& call) { return project_name_check(call); });
}

}  // namespace corvanta::app
