/*
 * Turns page calls on Markdown documents into host calls and wraps the outcomes as JSON. Each
 * handler checks its arguments first, and a wrong one fails the command. The list, read, write,
 * create and watch handlers then call straight into the host layer, with the settings' root
 * standing in where a folder is needed and as a base for new documents. The two pick handlers are
 * coroutines: they prepare a dialog and wait for the choice without holding a thread.
 */
#include "app/commands/docs.hpp"

#include <system_error>

#include "app/commands/file_dialog.hpp"
#include "core/docs/doc_requests.hpp"
#include "core/router/command_args.hpp"
#include "host/docs/doc_commands.hpp"
#include "host/docs/doc_files.hpp"
#include "host/docs/doc_list.hpp"
#include "platform/files/folder_list.hpp"

namespace corvanta::app {

namespace {

using core::Json;
using core::Result;

constexpr const char* k_markdown_filter = "Markdown";

platform::FileDialog markdown_dialog(platform::FileDialog::Action action, std::string title, std::string start) {
    platform::FileDialog dialog;
    dialog.action = action;
    dialog.title = std::move(title);
    // A start that is not an existing folder leaves the dialog at its own default.
    if (platform::folder_exists(start))
        dialog.start = std::move(start);
    // Both lower and upper case forms are listed for file choosers that match case: README.MD is
    // shown, while a mix such as notes.Mdx would be left out there.
    dialog.filters = {{k_markdown_filter, {"*.md", "*.markdown", "*.mdx", "*.MD", "*.Markdown", "*.MDX"}}};
    return dialog;
}

// Makes a missing argument and an empty one the same for the calls that follow.
std::string text_or_empty(const std::optional<std::string>& given) { return given.value_or(""); }

}  // namespace

// A path that cannot be watched is reported in the reply, so the page's call itself still
// succeeds. The reply has either `path` or `error`, not both.
Json doc_watch(State& state, const std::string& path) {
    Json reply = Json::object();
    auto added = host::watch_doc_add(*state.watches, path);
    reply["ok"] = added.ok();
    if (added)
        reply["path"] = path;
    else
        reply["error"] = added.error();
    return reply;
}

void doc_commands_add(Router& router, Application& app) {
    router.add("doc_list", [&app](const CommandCall& call) -> Result<Json> {
        core::CommandArgs args(call.args, call.name);
        std::string root = text_or_empty(CORVANTA_TRY(args.optional_string("root")));
        // Covers a missing root as well as an empty one.
        if (root.empty())
            root = app.state->settings->root();
        return host::doc_list(root);
    });
    router.add("doc_read", [](const CommandCall& call) -> Result<Json> {
        core::CommandArgs args(call.args, call.name);
        // A read error is turned into a reply of its own and does not reject the command.
        auto read = host::doc_read_file(text_or_empty(CORVANTA_TRY(args.optional_string("path"))));
        if (!read)
            return core::doc_reply(read.error());
        Json reply = Json::object();
        reply["ok"] = true;
        reply["doc"] = std::move(read.value());
        return reply;
    });
    router.add("doc_write", [](const CommandCall& call) -> Result<Json> {
        core::CommandArgs args(call.args, call.name);
        return host::doc_save(core::doc_write_request(CORVANTA_TRY(args.required_any("payload"))));
    });
    router.add("doc_create", [&app](const CommandCall& call) -> Result<Json> {
        core::CommandArgs args(call.args, call.name);
        const auto request = core::doc_create_request(CORVANTA_TRY(args.required_any("payload")));
        return host::doc_create(request, app.state->settings->root());
    });
    router.add("doc_watch", [&app](const CommandCall& call) -> Result<Json> {
        core::CommandArgs args(call.args, call.name);
        return doc_watch(*app.state, text_or_empty(CORVANTA_TRY(args.optional_string("path"))));
    });
    router.add("doc_unwatch", [&app](const CommandCall& call) -> Result<Json> {
        core::CommandArgs args(call.args, call.name);
        return Json(host::watch_remove(*app.state->watches, text_or_empty(CORVANTA_TRY(args.optional_string("path")))));
    });
    // This lambda is itself a coroutine, and a coroutine reaches its captures through the lambda
    // object. That object and `call` must therefore stay alive until the dialog has been answered;
    // the same goes for the next handler.
    router.add_async("doc_pick", [&app](const CommandCall& call) -> boost::asio::awaitable<Result<Json>> {
        core::CommandArgs args(call.args, call.name);
        auto start = CORVANTA_CO_TRY(args.optional_string("start"));
        auto dialog = markdown_dialog(platform::FileDialog::Action::Open, "Open a document", text_or_empty(start));
        co_return co_await file_dialog_await(app, call.window, std::move(dialog));
    });
    router.add_async("doc_pick_new", [&app](const CommandCall& call) -> boost::asio::awaitable<Result<Json>> {
        core::CommandArgs args(call.args, call.name);
        auto start = CORVANTA_CO_TRY(args.optional_string("start"));
        auto name = CORVANTA_CO_TRY(args.optional_string("name"));
        auto dialog = markdown_dialog(platform::FileDialog::Action::Save, "New document", text_or_empty(start));
        // The default applies only when no name was sent; an empty name is kept as it is.
        dialog.name = name.value_or("notes.md");
        co_return co_await file_dialog_await(app, call.window, std::move(dialog));
    });
}

}  // namespace corvanta::app
