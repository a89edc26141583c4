/*
 * Registers three commands through which the dashboard's page gathers and sends a problem report.
 * Two answer at once, one with the product version, system and support address, the other with the
 * log text. The third is a coroutine that reads the report from the arguments and hands it to the
 * host along with a way to run blocking jobs. The handlers compare the caller's window label with
 * "main" and refuse other callers with one shared text.
 */
#include "app/commands/support.hpp"

#include "app/build_settings.hpp"
#include "core/base/product.hpp"
#include "core/router/command_args.hpp"
#include "host/log/ring.hpp"
#include "host/support/support_submit.hpp"
#include "platform/files/folders.hpp"

namespace corvanta::app {

namespace {

using core::Json;

constexpr const char* k_not_dashboard = "that is not the dashboard";

// The returned function holds a reference to the runtime itself, so it must not be called after
// the runtime is gone.
host::BlockingRun blocking_of(Application& app) {
    return [&runtime = *app.runtime](std::function<void()> job) { runtime.spawn_blocking(std::move(job)); };
}

// The report argument is read before the window check, so another window that sends no report gets
// the argument error, not the refusal.
boost::asio::awaitable<core::Result<Json>> support_submit_run(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    const Json report = CORVANTA_CO_TRY(args.required_object("report"));
    if (call.window != "main")
        co_return core::fail(k_not_dashboard);
    auto submitting = host::support_submit(app.state->support, blocking_of(app), *core::support_report_read(report),
                                           platform::app_data_dir() / "support");
    co_return co_await std::move(submitting);
}

}  // namespace

void support_commands_add(Router& router, Application& app) {
    router.add("support_context", [](const CommandCall& call) -> core::Result<Json> {
        if (call.window != "main")
            return core::fail(k_not_dashboard);
        return Json{{"version", core::product_version},
                    {"os", host::os_description()},
                    {"supportEmail", build_settings().support_email}};
    });
    router.add("support_logs", [](const CommandCall& call) -> core::Result<Json> {
        if (call.window != "main")
            return core::fail(k_not_dashboard);
        return Json(host::support_log_text());
    });
    router.add_async("support_submit", [&app](const CommandCall& call) { return support_submit_run(app, call); });
}

}  // namespace corvanta::app
