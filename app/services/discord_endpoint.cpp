/*
 * Brings up the Discord mute endpoint and keeps one record of it in the application state. The
 * first successful call makes the record, binds the port and publishes the record; later calls
 * return it, binding again if serving has ended. The token is made ready on the blocking pool
 * before each bind. The start-up task goes through the same path but turns failures into a log
 * line.
 */
#include "app/services/discord_endpoint.hpp"

#include "app/build_settings.hpp"
#include "app/commands/browser.hpp"
#include "core/discord/mute_rules.hpp"
#include "core/discord/status.hpp"
#include "host/base/blocking_await.hpp"
#include "host/discord/credentials.hpp"
#include "host/discord/mute_endpoint.hpp"
#include "host/log/log.hpp"

namespace corvanta::app {

namespace {

using core::Result;

std::string client_id_setting(const State& state) {
    const core::Json settings = state.settings->snapshot();
    // A missing key is passed on as a null pointer.
    const auto found = settings.find("discordClientId");
    return core::discord_client_id_setting(found == settings.end() ? nullptr : &*found);
}

host::BlockingRun blocking_of(Application& app) {
    // The runtime is held by plain pointer, so it must outlive whatever keeps this function.
    return [runtime = app.runtime.get()](std::function<void()> work) { runtime->spawn_blocking(std::move(work)); };
}

boost::asio::awaitable<Result<std::string>> token_ready(Application& app) {
    auto making = host::blocking_await<std::string>(blocking_of(app),
                                                    [] { return host::mute_token_ensure(host::mute_token_path()); });
    co_return co_await std::move(making);
}

}  // namespace

boost::asio::awaitable<Result<std::shared_ptr<host::DiscordMute>>> mute_endpoint_serve(Application& app) {
    const auto executor = app.runtime->io().get_executor();
    if (const auto handle = app.state->mute_endpoint.get()) {
        // While the endpoint is serving, neither the token nor the port is touched again.
        if (handle->mute->serving.load())
            co_return handle->mute;
        auto readying = token_ready(app);
        auto token = co_await std::move(readying);
        if (!token)
            co_return core::fail(token.error());
        // Binding again reuses the published record, so whoever already holds it keeps a working
        // one.
        auto bound = host::mute_endpoint_listen(executor, handle->mute, core::k_mute_port,
                                                host::MuteAccess{*token, host::mute_token_path()});
        if (!bound)
            co_return core::fail(bound.error());
        co_return handle->mute;
    }
    // The client id is read only when the record is first made; a later change does not reach an
    // existing record through here.
    const std::string client_id = client_id_setting(*app.state);
    if (client_id.empty())
        co_return core::fail(std::string(core::k_mute_no_client_id));
    auto readying = token_ready(app);
    auto token = co_await std::move(readying);
    if (!token)
        co_return core::fail(token.error());

    host::DiscordMuteSetup setup;
    setup.pipes = host::discord_pipe_paths();
    setup.api_base = build_settings().discord_api_base;
    setup.tokens_path = host::discord_tokens_path();
    setup.blocking = blocking_of(app);
    setup.client_id = client_id;
    auto mute = std::make_shared<host::DiscordMute>(executor, std::move(setup));
    auto bound = host::mute_endpoint_listen(executor, mute, core::k_mute_port,
                                            host::MuteAccess{*token, host::mute_token_path()});
    // Nothing has been published at this point, so the next call starts from the beginning.
    if (!bound)
        co_return core::fail(bound.error());
    browser_port_refuse(*app.state, *bound);
    // Another call may have published its record during the waits above. The stored one is then
    // returned, so callers share a single record.
    if (!app.state->mute_endpoint.set(std::make_shared<host::MuteEndpoint>(host::MuteEndpoint{mute})))
        co_return app.state->mute_endpoint.get()->mute;
    co_return mute;
}

boost::asio::awaitable<Result<void>> mute_endpoint_start(Application& app) {
    // A missing client id is an ordinary state at start-up, while on demand it is an error.
    if (client_id_setting(*app.state).empty())
        co_return Result<void>();
    auto serving = mute_endpoint_serve(app);
    auto served = co_await std::move(serving);
    if (!served)
        host::log_warn("Corvanta::commands::discord", "the Discord mute endpoint did not start: {}", served.error());
    co_return Result<void>();
}

}  // namespace corvanta::app
