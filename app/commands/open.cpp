// The open commands. The editor is started here, on an argv (so "R&D" stays one argument); the
// rest go through the opener, which never runs a file it is given. open_file and open_folder
// await the opener's answer, which reads the disk off the event loop.
#include "app/commands/open.hpp"

#include <functional>
#include <string>

#include "core/open/open_rules.hpp"
#include "core/router/command_args.hpp"
#include "host/base/callback_await.hpp"
#include "host/log/log.hpp"
#include "platform/opener/opener.hpp"
#include "platform/process/detached.hpp"

namespace corvanta::app {

namespace {

using core::Json;
using core::Result;

constexpr const char* k_target = "Corvanta::commands::open";
constexpr const char* k_editor = "code";

// A NUL would end the log line's text early in some readers.
std::string printable(std::string text) {
    for (char& c : text) {
        if (c == '\0')
            c = '?';
    }
    return text;
}

// An error text may quote the address it failed on; the log keeps only its scheme and host.
std::string without_address(std::string text, const std::string& address, const std::string& logged) {
    if (address.empty())
        return text;
    for (std::size_t at; (at = text.find(address)) != std::string::npos;)
        text.replace(at, address.size(), logged);
    return text;
}

}  // namespace

Result<Json> open_editor(const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto path = CORVANTA_TRY(args.required_string("path"));
    if (auto refusal = core::path_refusal(path)) {
        host::log_warn(k_target, "could not open an editor for {}: {}", printable(path), *refusal);
        return Json(true);
    }
    auto started = platform::program_start_detached(platform::ProcessSpawn{k_editor, {path}, std::nullopt});
    if (!started)
        host::log_warn(k_target, "could not open an editor for {}: {}", path, started.error());
    return Json(true);
}

Result<Json> open_external(const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto url = CORVANTA_TRY(args.required_string("url"));
    if (!core::address_is_web(url))
        return Json(true);
    const std::string logged = core::address_for_log(url);
    if (url.find('\0') != std::string::npos) {
        host::log_warn(k_target, "could not open {}: the address holds a NUL character", logged);
        return Json(true);
    }
    auto opened = platform::address_open(url);
    if (!opened)
        host::log_warn(k_target, "could not open {}: {}", logged, without_address(opened.error(), url, logged));
    return Json(true);
}

// The empty string when the path was handed over, else the failure's text.
boost::asio::awaitable<Result<Json>> open_path(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    auto path = CORVANTA_CO_TRY(args.required_string("path"));
    if (auto refusal = core::path_refusal(path))
        co_return Json(*refusal);
    auto hand_over = [&app, path](std::function<void(std::string)> done) {
        app.shell->post([path, done = std::move(done)] {
            platform::path_open(path, [done](core::Result<void> opened) { done(opened ? std::string() : opened.error()); });
        });
    };
    auto opening = host::callback_await<std::string>(std::move(hand_over));
    std::string answer = co_await std::move(opening);
    co_return Json(std::move(answer));
}

void open_commands_add(Router& router, Application& app) {
    router.add("open_editor", [](const CommandCall& call) { return open_editor(call); });
    router.add("open_external", [](const CommandCall& call) { return open_external(call); });
    router.add_async("open_file", [&app](const CommandCall& call) { return open_path(app, call); });
    router.add_async("open_folder", [&app](const CommandCall& call) { return open_path(app, call); });
}

}  // namespace corvanta::app
