// Project commands answered from the discovery scan, the name rules and the folder dialog.
#include "app/commands/projects.hpp"

#include <filesystem>
#include <memory>

#include "app/commands/project_reply.hpp"
#include "core/base/utf8.hpp"
#include "core/projects/discovery.hpp"
#include "core/projects/names.hpp"
#include "core/projects/paths.hpp"
#include "core/projects/starters.hpp"
#include "core/router/command_args.hpp"
#include "host/base/callback_await.hpp"
#include "host/projects/discovery.hpp"
#include "host/projects/git_run.hpp"
#include "core/settings/path_move.hpp"
#include "core/settings/readers.hpp"
#include "host/projects/project_delete.hpp"
#include "host/projects/project_move.hpp"
#include "host/projects/projects.hpp"

namespace corvanta::app {

namespace {

using core::Json;
using core::Result;

// Finds, creates, moves and deletes projects, checks their names and opens the folder dialogs.
// Create, move and delete first settle the root through request_root and stop with its reply if it
// refuses. Their bodies take the state instead of the application, so they need no window or
// router. Create does its work in place, while move and delete hand theirs to the host with a
// blocking runner and await the outcome. All three bring the settings in line with what happened
// on disk and return the change in the reply. Expected failures are replies with ok false; only
// bad arguments fail the command.
constexpr const char* k_root_title = "Choose a root folder for this workspace";
constexpr const char* k_template_title = "Choose a folder to copy the new project from";
// The limit handed to git for the init. Creating a project is not a task, so the command waits for
// git in place, and reaching the limit must not cost the user the finished folder: a failed init
// is only a warning.
constexpr auto k_git_init_limit = std::chrono::seconds(30);

namespace fs = std::filesystem;

// The texts are trimmed, and an empty one means the page gave none. The member order matters,
// because create_request_read fills the struct by position.
struct CreateRequest {
    std::string root, parent, name, kind, template_folder;
    bool git = false, readme = false, claude_md = false;
};

// The root arrives already settled by request_root and is not read from the payload again; the
// other members come from the payload.
CreateRequest create_request_read(const Json& payload, std::string root) {
    const Json empty = Json::object();
    // A payload that is not an object reads as an empty one, so the texts come out empty and the
    // flags false. The empty object has a name of its own so that this reference has something
    // lasting to bind to.
    const Json& members = payload.is_object() ? payload : empty;
    auto text = [&members](const char* key) {
        auto found = members.find(key);
        if (found == members.end() || !found->is_string())
            return std::string();
        return std::string(core::unicode_trim(found->get_ref<const std::string&>()));
    };
    auto flag = [&members](const char* key) {
        auto found = members.find(key);
        // Only a JSON true sets the flag; the text "true" and the number 1 both leave it false.
        return found != members.end() && found->is_boolean() && found->get<bool>();
    };
    return CreateRequest{std::move(root), text("parent"), text("name"), text("kind"), text("template"),
                         flag("git"), flag("readme"), flag("claudeMd")};
}

// Anything that is not plainly absent counts as a marker, including a link whose target is
// missing, because links are not followed.
bool marker_present(const fs::path& folder) {
    std::error_code error;
    for (std::string_view marker : core::project_markers())
        if (fs::symlink_status(folder / marker, error).type() != fs::file_type::not_found)
            return true;
    return false;
}

// The new folder's path joins `createdProjects` unless a string entry already names it; the
// other entries are kept as they are, whatever their type.
Json created_projects_patch(const State& state, const std::string& path) {
    // A setting that is missing or not an array starts a new list. For example, ["/w/a", 5] with
    // the path "/w/b" becomes ["/w/a", 5, "/w/b"], and with "/w/a" it stays as it is.
    auto setting = state.settings->get_key("createdProjects");
    Json list = setting && setting->is_array() ? *setting : Json::array();
    bool named = false;
    for (const Json& entry : list)
        named = named || (entry.is_string() && core::path_eq(entry.get_ref<const std::string&>(), path));
    if (!named)
        list.push_back(path);
    // Only builds the patch; settings_patch_reply is what writes it.
    return Json{{"createdProjects", std::move(list)}};
}

Result<Json> discover(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto given = CORVANTA_TRY(args.optional_string("root"));
    const std::string root = given && !given->empty() ? *given : app.state->settings->root();
    auto setting = app.state->settings->get_key("createdProjects");
    // This set holds the folders project_create_body recorded because they had no marker to be
    // recognised by. Without the setting, null is passed on.
    const auto created = core::created_projects_set(setting ? &*setting : nullptr);
    return host::projects_discover(root, created, app.state->rojo_ports);
}

// Picks where a folder dialog opens: the given folder if it exists, otherwise the settings root. A
// folder that has since been removed, or cannot be read, falls back without an error.
std::string dialog_start(Application& app, const std::optional<std::string>& given) {
    std::error_code error;
    if (given && !given->empty() && std::filesystem::is_directory(*given, error))
        return *given;
    return app.state->settings->root();
}

Json chosen_json(const std::optional<std::string>& chosen) { return chosen ? Json(*chosen) : Json(nullptr); }

// Calls the dialog straight from the handler, so the command answers once the dialog is closed.
// The starting folder is the workspace's current root when that still exists.
Result<Json> root_choose(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto current = CORVANTA_TRY(args.optional_string("current"));
    return chosen_json(app.shell->folder_pick(call.window, k_root_title, dialog_start(app, current)));
}

// A task: the dialog belongs to the event loop, and the task awaits it there for as long as
// the user takes, holding no thread.
boost::asio::awaitable<Result<Json>> project_template_pick(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto start = CORVANTA_CO_TRY(args.optional_string("start"));
    // The start folder is worked out here, in the task, so the event loop receives a finished path
    // and does no disk check of its own.
    auto pick = [&app, window = call.window, from = dialog_start(app, start)](
                    std::function<void(std::optional<std::string>)> done) {
        // The label and the path are copied into the posted job, which may run after this lambda
        // has returned; the callback is moved along and completes the wait with the choice.
        app.shell->post([&app, window, from, done = std::move(done)] {
            done(app.shell->folder_pick(window, k_template_title, from));
        });
    };
    auto picking = host::callback_await<std::optional<std::string>>(std::move(pick));
    const std::optional<std::string> chosen = co_await std::move(picking);
    co_return chosen_json(chosen);
}

Result<Json> project_create(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto payload = CORVANTA_TRY(args.required_any("payload"));
    return project_create_body(*app.state, payload);
}

// A member read the way the move and delete read them: trimmed text, "" for anything else.
std::string payload_text(const Json& payload, const char* key) {
    if (!payload.is_object())
        return std::string();
    auto found = payload.find(key);
    if (found == payload.end() || !found->is_string())
        return std::string();
    return std::string(core::unicode_trim(found->get_ref<const std::string&>()));
}

// Lets the move and delete bodies run disk work off their own thread without knowing the
// application. It refers to the runtime and must not outlive it.
host::BlockingRun blocking_of(Application& app) {
    return [&runtime = *app.runtime](std::function<void()> job) { runtime.spawn_blocking(std::move(job)); };
}

// The payload is moved into the body, which keeps it in its own frame for as long as the move
// runs.
boost::asio::awaitable<Result<Json>> project_move(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    Json payload = CORVANTA_CO_TRY(args.required_any("payload"));
    auto moving = project_move_body(*app.state, blocking_of(app), std::move(payload));
    co_return co_await std::move(moving);
}

boost::asio::awaitable<Result<Json>> project_delete(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    Json payload = CORVANTA_CO_TRY(args.required_any("payload"));
    auto deleting = project_delete_body(*app.state, blocking_of(app), std::move(payload));
    co_return co_await std::move(deleting);
}

// Needs no application state. A missing name is checked as an empty one, so the page gets the name
// rules' own message. On success the reply carries the name the check returned, which is the one
// to use.
Result<Json> project_name_check(const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto name = CORVANTA_TRY(args.optional_string("name"));
    auto checked = core::project_name_validate(name.value_or(""));
    if (auto* problem = std::get_if<core::NameProblem>(&checked))
        return Json{{"ok", false}, {"code", problem->code}, {"error", problem->error}};
    return Json{{"ok", true}, {"name", std::get<std::string>(checked)}};
}

}  // namespace

// The order is the contract: each refusal comes before the folder is made, so a refused request
// leaves the disk as it was. Once the folder exists the answer is ok true, and whatever goes wrong
// after that is added to the warnings.
Json project_create_body(State& state, const Json& payload) {
    auto root = request_root(payload, state);
    if (auto* refused = std::get_if<Json>(&root))
        return *refused;
    const CreateRequest request = create_request_read(payload, std::get<std::string>(std::move(root)));
    // Turns the root and the parent into the folder the project goes in, or into a finished
    // failure reply that is passed on unchanged.
    auto where = host::project_target_check(request.root, request.parent);
    if (auto* failure = std::get_if<Json>(&where))
        return *failure;
    const fs::path folder = std::get<fs::path>(where);

    auto checked = core::project_name_validate(request.name);
    if (auto* problem = std::get_if<core::NameProblem>(&checked))
        return project_name_fail(*problem);
    // From here on the checked name is used for the path, the messages and the starter files, not
    // the text from the request.
    const std::string name = std::get<std::string>(checked);
    const fs::path target = folder / name;
    const std::string target_text = host::path_text(target);
    std::error_code error;
    // Links are not followed, so even a link that leads nowhere occupies the name.
    if (fs::symlink_status(target, error).type() != fs::file_type::not_found)
        return Json{{"ok", false},
                    {"reason", "exists"},
                    {"path", target_text},
                    {"error", name + " is already there — pick another name, or open the one that exists"}};

    // Stays empty when no template was asked for. A template that was asked for but fails a check
    // ends the command, so a value here means it passed them.
    std::optional<fs::path> template_dir;
    if (!request.template_folder.empty()) {
        template_dir = host::dir_exists(request.template_folder);
        if (!template_dir)
            return project_fail("template", request.template_folder + " is not a folder");
        const std::string template_text = host::path_text(*template_dir);
        // A template at "/w/base" with the target "/w/base/new" is refused: the copy would run
        // into the folder it is filling.
        if (core::path_eq_or_inside(template_text, target_text))
            return project_fail("template",
                                template_text + " contains the folder being made — a template cannot be copied into itself");
        if (auto refusal = host::project_template_check(*template_dir))
            return project_fail("template", *refusal);
    }

    std::error_code made_error;
    // For a directory that already exists, create_directory returns false and sets no error. That
    // happens when something made the folder after the check above, so it is turned into an error;
    // otherwise the steps below would write into a folder that is not ours.
    if (!fs::create_directory(target, made_error) && !made_error)
        made_error = std::make_error_code(std::errc::file_exists);
    if (made_error)
        return project_fail("write", name + " could not be created: " + made_error.message());

    // Lists the parts that really came to be, under the keys the page knows them by. A part that
    // was asked for and is absent here did not succeed.
    Json made = Json::array();
    std::vector<std::string> warnings;
    // Copied first, so the starter files are written into a folder that already holds the
    // template. A failed copy does not undo the folder; the reason joins the warnings and the
    // remaining steps still run.
    if (template_dir) {
        auto copied = host::project_template_copy(*template_dir, target);
        if (copied)
            made.push_back("template");
        else
            warnings.push_back(copied.error());
    }
    // A kind without a starter file adds nothing and warns of nothing. The write is handed the
    // warnings, so a false result needs no handling here.
    if (auto starter = core::project_starter_files(request.kind, name))
        if (host::project_file_write(target / starter->name, starter->text, warnings))
            made.push_back("kind");
    if (request.readme && host::project_file_write(target / "README.md", core::project_readme_text(name), warnings))
        made.push_back("readme");
    if (request.claude_md &&
        host::project_file_write(target / "CLAUDE.md", core::project_claude_md_text(name), warnings))
        made.push_back("claudeMd");
    if (request.git) {
        // A template may have brought its own .git. It is then kept and reported as made, and no
        // init is run over it.
        if (fs::symlink_status(target / ".git", error).type() != fs::file_type::not_found) {
            made.push_back("git");
        } else if (auto init = host::git_run(target_text, {"init"}, k_git_init_limit); init) {
            made.push_back("git");
        } else {
            warnings.push_back("git init failed: " + init.error());
        }
    }

    // Checked last, because the template, the starter file or git may have supplied the marker.
    const bool listed = marker_present(target);
    Json answer{{"ok", true}, {"path", target_text}, {"name", name}, {"made", std::move(made)},
                {"warnings", Json(warnings)}, {"listed", listed}};
    // A folder with a marker needs no record, so its patch is empty and the settings stay
    // untouched. One without is added to createdProjects, the list the discovery is given. The
    // reply carries the same patch that was applied.
    answer["settings"] = settings_patch_reply(state, listed ? Json::object() : created_projects_patch(state, target_text));
    return answer;
}

// The payload and the runner are taken by value because the coroutine outlives the call that made
// it; the state is a reference and must live until the move is over.
boost::asio::awaitable<Json> project_move_body(State& state, host::BlockingRun blocking, Json payload) {
    auto root = request_root(payload, state);
    if (auto* refused = std::get_if<Json>(&root))
        co_return *refused;
    // Filled by position: root, path, new parent, new name. A member that is missing or not text
    // arrives as an empty string, and the host decides what that means.
    host::MoveRequest request{std::get<std::string>(root), payload_text(payload, "path"), payload_text(payload, "parent"),
                              payload_text(payload, "name")};
    auto moving = host::project_move_run(*state.children, std::move(blocking), std::move(request));
    host::MoveOutcome outcome = co_await std::move(moving);
    // Rewritten from the record as it is now, under its lock, so an edit made while the folder
    // moved is kept.
    if (!outcome.from.empty())
        outcome.reply["settings"] = state.settings->patch_from_current(
            [&outcome](const Json& current) { return core::settings_move_patch(current, outcome.from, outcome.to); });
    co_return outcome.reply;
}

// Follows the same course as the move: settle the root, let the host do the work, then adjust the
// settings to the outcome.
boost::asio::awaitable<Json> project_delete_body(State& state, host::BlockingRun blocking, Json payload) {
    auto root = request_root(payload, state);
    if (auto* refused = std::get_if<Json>(&root))
        co_return *refused;
    // Off unless the payload says true as a JSON boolean. A value of another type is ignored, so a
    // malformed request gets the careful road and not the forced one.
    bool force = false;
    if (payload.is_object())
        if (auto given = payload.find("force"); given != payload.end() && given->is_boolean())
            force = given->get<bool>();
    auto deleting = host::project_delete_run(*state.children, std::move(blocking), std::get<std::string>(root),
                                             payload_text(payload, "path"), force);
    host::DeleteOutcome outcome = co_await std::move(deleting);
    // The project is dropped from the settings only when the host names a deleted path. The patch
    // is computed from the settings as they stand after the wait, so changes made during the
    // deletion are kept.
    if (!outcome.deleted.empty())
        outcome.reply["settings"] = state.settings->patch_from_current(
            [&outcome](const Json& current) { return core::settings_forget_project(current, outcome.deleted); });
    co_return outcome.reply;
}

// The template dialog, the move and the delete are tasks because they wait on the event loop or on
// blocking jobs. The others answer before their handler returns.
void project_commands_add(Router& router, Application& app) {
    router.add("discover", [&app](const CommandCall& call) { return discover(app, call); });
    router.add("root_choose", [&app](const CommandCall& call) { return root_choose(app, call); });
    router.add_async("project_template_pick",
                     [&app](const CommandCall& call) { return project_template_pick(app, call); });
    router.add("project_create", [&app](const CommandCall& call) { return project_create(app, call); });
    router.add("project_name_check", [](const CommandCall& call) { return project_name_check(call); });
    router.add_async("project_move", [&app](const CommandCall& call) { return project_move(app, call); });
    router.add_async("project_delete", [&app](const CommandCall& call) { return project_delete(app, call); });
}

}  // namespace corvanta::app
