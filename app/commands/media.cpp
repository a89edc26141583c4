/*
 * Registers three media commands and builds the file dialog for one of them. Probing passes the
 * host a callback through which a file can be admitted to the window shell's asset scope, so the
 * host code needs no knowledge of the application. Stashing forwards a name and data to the
 * default store. Picking builds a dialog with case-insensitive filters and awaits the user's
 * choice for the calling window.
 */
#include "app/commands/media.hpp"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "app/commands/file_dialog.hpp"
#include "core/router/command_args.hpp"
#include "host/media/media_probe.hpp"
#include "host/media/media_stash.hpp"
#include "platform/files/folder_list.hpp"

namespace corvanta::app {

namespace {

using core::Json;
using core::Result;

// The dialog compares patterns by case; a camera's "IMG_1.JPG" must show under Images too.
std::string any_case_pattern(std::string_view extension) {
    // Writes each lower-case letter as a bracket pair and copies other characters: "jpg" becomes
    // "*.[jJ][pP][gG]" and "mp4" becomes "*.[mM][pP]4". Extensions must be given in lower case,
    // since an upper-case letter is copied as it is and would match only itself.
    std::string pattern = "*.";
    for (char c : extension) {
        if (c >= 'a' && c <= 'z') {
            pattern += '[';
            pattern += c;
            // The offset within the alphabet carries over to the capitals: 'j' is 9 past 'a', and
            // 9 past 'A' is 'J'.
            pattern += static_cast<char>(c - 'a' + 'A');
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

platform::FileFilter media_filter(std::string name, std::initializer_list<std::string_view> extensions) {
    platform::FileFilter filter{std::move(name), {}};
    for (std::string_view extension : extensions)
        filter.patterns.push_back(any_case_pattern(extension));
    return filter;
}

platform::FileDialog media_dialog(std::string start) {
    platform::FileDialog dialog;
    dialog.action = platform::FileDialog::Action::Open;
    dialog.title = "Open a file";
    // A start that is a file, or nothing at all, leaves the dialog at its own default.
    if (platform::folder_exists(start))
        dialog.start = std::move(start);
    // The first entry is the union of the four below it, kept by hand: a new extension has to be
    // added both there and under its own kind.
    dialog.filters = {
        media_filter("Media", {"png", "jpg", "jpeg", "gif", "webp", "svg", "avif", "mp4", "webm", "mp3", "wav", "ogg",
                               "flac", "pdf"}),
        media_filter("Images", {"png", "jpg", "jpeg", "gif", "webp", "svg", "avif"}),
        media_filter("Video", {"mp4", "webm"}),
        media_filter("Audio", {"mp3", "wav", "ogg", "flac"}),
        media_filter("PDF", {"pdf"}),
    };
    return dialog;
}

}  // namespace

void media_commands_add(Router& router, Application& app) {
    router.add("media_probe", [&app](const CommandCall& call) -> Result<Json> {
        core::CommandArgs args(call.args, call.name);
        // A missing path becomes the empty string and is left to the probe to judge, not refused
        // here as a bad argument.
        const std::string path = CORVANTA_TRY(args.optional_string("path")).value_or("");
        return host::media_probe(path, [&app](const std::string& file) -> Result<void> {
            // Without a shell there is no asset scope to widen, so the callback reports a failure
            // instead of reaching through an empty pointer.
            if (!app.shell)
                return core::fail("no window shell is running");
            app.shell->asset_scope_allow(file);
            return {};
        });
    });
    router.add("media_stash", [](const CommandCall& call) -> Result<Json> {
        core::CommandArgs args(call.args, call.name);
        const std::string name = CORVANTA_TRY(args.optional_string("name")).value_or("");
        const std::string data = CORVANTA_TRY(args.optional_string("data")).value_or("");
        return host::media_stash(host::stash_store_default(), name, data);
    });
    router.add_async("media_pick", [&app](const CommandCall& call) -> boost::asio::awaitable<Result<Json>> {
        core::CommandArgs args(call.args, call.name);
        const auto start = CORVANTA_CO_TRY(args.optional_string("start"));
        // A missing start becomes the empty string, which is no folder, so the dialog opens at its
        // default place.
        auto dialog = media_dialog(start.value_or(""));
        co_return co_await file_dialog_await(app, call.window, std::move(dialog));
    });
}

}  // namespace corvanta::app
