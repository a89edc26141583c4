// The router's own kinds run here; the kinds with a home of their own are handed to it.
#include <array>
#include <chrono>
#include <utility>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "host/plugins/assets.hpp"
#include "host/plugins/capability_context.hpp"
#include "host/plugins/net_capabilities.hpp"
#include "host/plugins/oauth.hpp"
#include "host/plugins/store_capabilities.hpp"
#include "platform/base/random.hpp"

namespace corvanta::host {

namespace {

namespace asio = boost::asio;
using core::CapabilityKind;
using core::Json;
using core::Result;

// Takes the time once the lock is held, so that waiting for the lock does not make it stale. The
// lock is gone on return and is therefore never held while a coroutine is suspended.
Result<void> throttle_admit(CapabilityContext& context, const std::string& plugin_id, std::string_view kind) {
    std::lock_guard guard(context.throttle_lock);
    return context.throttle.admit(plugin_id, kind, core::CapabilityThrottle::Clock::now());
}

Result<Json> not_available(std::string_view kind) { return core::fail(fmt::format("{}: not available yet", kind)); }

// Runs on the steady clock, so setting the wall clock neither shortens nor stretches a wait.
// Fractions survive the conversion: 1.5 seconds become 1500 milliseconds' worth of clock ticks. No
// bound is applied here, so the range has to come from wait_seconds.
asio::awaitable<Result<Json>> wait_run(CapabilityContext& context, const Json& payload) {
    const double seconds = core::wait_seconds(payload);
    asio::steady_timer timer(context.executor);
    timer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds)));
    // Catches the timer's error in place of an exception, so a wait that is cut short also answers
    // true.
    boost::system::error_code ignored;
    auto waiting = timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    co_await std::move(waiting);
    co_return Json(true);
}

Result<Json> random_bytes_run(const Json& payload) {
    std::array<std::uint8_t, 64> bytes{};
    // Must be from 0 to 64: neither the array pointer nor the spans made from it check the length.
    const std::size_t count = core::random_bytes_count(payload);
    // The source cannot fail once open; a process that cannot open it ends at its first use.
    platform::random_fill(std::span(bytes.data(), count));
    return Json(core::random_bytes_hex(std::span<const std::uint8_t>(bytes.data(), count)));
}

// The target is tested before the throttle, so a refused payload uses up no admission; a missing
// browse function is noticed only after it, so such a call does count. The reference parameters
// point into the frame of capability_call, which lives on because it awaits this coroutine to the
// end.
asio::awaitable<Result<Json>> browse_run(CapabilityContext& context, const std::string& plugin_id,
                                         const Json& payload, const Json& permissions) {
    auto target = core::browse_target(payload, permissions);
    if (!target)
        co_return core::fail(target.error());
    if (auto admitted = throttle_admit(context, plugin_id, "browse"); !admitted)
        co_return core::fail(admitted.error());
    if (!context.browse)
        co_return not_available("browse");
    auto asking = context.browse(std::move(*target));
    const Json reply = co_await std::move(asking);
    co_return core::browse_answer(reply);
}

}  // namespace

// The parameters are taken by value because the coroutine can be suspended long after the caller's
// own arguments are gone; the shared context stays alive for the same reason.
asio::awaitable<Result<Json>> capability_call(std::shared_ptr<CapabilityContext> context, std::string plugin_id,
                                              std::string kind, Json payload, Json permissions) {
    // Comes before everything else: a kind or permission refused here costs no throttle admission
    // and reaches none of the handlers.
    auto routed = core::capability_route(kind, permissions);
    if (!routed)
        co_return core::fail(routed.error());
    const core::CapabilityKindInfo& info = **routed;
    switch (info.kind) {
        case CapabilityKind::Open: {
            auto target = core::open_target(payload, permissions);
            if (!target)
                co_return core::fail(target.error());
            if (auto admitted = throttle_admit(*context, plugin_id, info.name); !admitted)
                co_return core::fail(admitted.error());
            if (!context->open)
                co_return not_available(info.name);
            // Nothing is awaited, so the true below says that the target was handed over, not that
            // it was opened.
            context->open(std::move(*target));
            co_return Json(true);
        }
        case CapabilityKind::Browse: {
            auto browsing = browse_run(*context, plugin_id, payload, permissions);
            co_return co_await std::move(browsing);
        }
        case CapabilityKind::Wait: {
            auto waiting = wait_run(*context, payload);
            co_return co_await std::move(waiting);
        }
        case CapabilityKind::RandomBytes:
            co_return random_bytes_run(payload);
        case CapabilityKind::ClaudeUsage: {
            // The functions in the context are optional. An empty one has to be caught before the
            // call, since calling an empty std::function throws; the plugin gets a "not available
            // yet" error instead.
            if (!context->usage)
                co_return not_available(info.name);
            auto scanning = context->usage(core::usage_days(payload));
            co_return co_await std::move(scanning);
        }
        // Both kinds share one path: media_call turns the kind and the payload into the name and
        // value that the context's media function takes.
        case CapabilityKind::MediaState:
        case CapabilityKind::MediaCommand: {
            if (!context->media)
                co_return not_available(info.name);
            core::MediaCall call = core::media_call(info.kind, payload);
            auto asking = context->media(std::move(call.name), std::move(call.value));
            co_return co_await std::move(asking);
        }
        // The id, the payload and the permissions can be moved away because this case returns and
        // nothing reads them afterwards. The context is passed as a copy, so this frame keeps its
        // own hold on it.
        case CapabilityKind::Fetch: {
            auto fetching = fetch_capability(context, std::move(plugin_id), std::move(payload), std::move(permissions));
            co_return co_await std::move(fetching);
        }
        case CapabilityKind::Relay: {
            auto relaying = relay_capability(context, std::move(plugin_id), std::move(payload), std::move(permissions));
            co_return co_await std::move(relaying);
        }
        // The permissions are not passed on, so for these kinds the test made by capability_route
        // is the one that counts. The assets kinds below work the same way.
        case CapabilityKind::StorageGet:
        case CapabilityKind::StorageSet:
        case CapabilityKind::StorageKeys:
        case CapabilityKind::SecretsGet:
        case CapabilityKind::SecretsSet: {
            auto storing = store_capability(context, info.kind, std::move(plugin_id), std::move(payload));
            co_return co_await std::move(storing);
        }
        case CapabilityKind::OAuthToken:
        case CapabilityKind::OAuthClear:
        case CapabilityKind::OAuthStatus:
        case CapabilityKind::OAuthAuthorize: {
            auto signing = oauth_capability(context, info.kind, std::move(plugin_id), std::move(payload),
                                            std::move(permissions));
            co_return co_await std::move(signing);
        }
        case CapabilityKind::AssetsOpen:
        case CapabilityKind::AssetsList:
        case CapabilityKind::AssetsWrite:
        case CapabilityKind::AssetsClose: {
            auto serving = assets_capability(context, info.kind, std::move(plugin_id), std::move(payload));
            co_return co_await std::move(serving);
        }
    }
    // The switch has no default, which lets a compiler warn about a kind without a case; at run
    // time such a kind ends here with an error.
    co_return not_available(info.name);
}

}  // namespace corvanta::host
