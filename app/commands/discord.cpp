// The commands meet the mute endpoint's handlers on the record's awaitable lock; before the record
// exists they read the setting and the credential file alone.
#include "app/commands/discord.hpp"

#include "app/services/discord_endpoint.hpp"
#include "core/base/utf8.hpp"
#include "core/discord/status.hpp"
#include "core/router/command_args.hpp"
#include "host/base/blocking_await.hpp"
#include "host/discord/credentials.hpp"
#include "host/discord/mute_endpoint.hpp"

namespace corvanta::app {

namespace {

using core::Json;
using core::Result;

// Wraps the runtime's blocking pool as the plain function the host layer expects. It captures a
// raw pointer, so the runtime must outlive each use.
host::BlockingRun blocking_of(Application& app) {
    return [runtime = app.runtime.get()](std::function<void()> work) { runtime->spawn_blocking(std::move(work)); };
}

// Null until the mute endpoint has a handle. The shared pointer keeps the record alive for a
// caller that awaits on it.
std::shared_ptr<host::DiscordMute> record_of(const State& state) {
    const auto handle = state.mute_endpoint.get();
    return handle ? handle->mute : nullptr;
}

// With a record, the status comes from it. Without one it is pieced together from the client id
// setting and a look at the credential file and storage, without starting the endpoint.
boost::asio::awaitable<Json> status_run(Application& app) {
    const Json settings = app.state->settings->snapshot();
    const auto found = settings.find("discordClientId");
    // `found` points into the local snapshot, which therefore has to be a named variable here. A
    // missing setting is passed on as a null pointer.
    const std::string client_id = core::discord_client_id_setting(found == settings.end() ? nullptr : &*found);
    if (const auto mute = record_of(*app.state)) {
        auto building = host::discord_status_json(*mute);
        co_return co_await std::move(building);
    }
    struct Read {
        core::DiscordTokens tokens;
        bool storage = false;
    };
    // Loading the tokens and probing the storage are blocking work, so they run on the pool while
    // this coroutine waits.
    auto reading = host::blocking_await<Read>(blocking_of(app), [] {
        return Result<Read>(Read{host::discord_tokens_load(host::discord_tokens_path()), host::discord_storage_probe()});
    });
    auto read = co_await std::move(reading);
    // A failed read falls back to empty tokens and storage false, so a status is still answered.
    const Read values = read ? std::move(*read) : Read{};
    co_return core::discord_status_from_setting(client_id, values.tokens, values.storage);
}

boost::asio::awaitable<Result<Json>> status_command(Application& app) {
    auto building = status_run(app);
    co_return co_await std::move(building);
}

// An answer with ok false is still a successful result to the router: the page reads the message
// from it instead of having its call rejected.
Json failure(const std::string& message) {
    Json answer = Json::object();
    answer["ok"] = false;
    answer["error"] = message;
    return answer;
}

Json success(Json status) {
    Json answer = Json::object();
    answer["ok"] = true;
    answer["status"] = std::move(status);
    return answer;
}

// Stores the id, then the secret if one was given, then brings the endpoint in line with the id.
// Only a bad argument rejects the command; later trouble is answered through failure().
boost::asio::awaitable<Result<Json>> configure_run(Application& app, const CommandCall& call) {
    core::CommandArgs args(call.args, call.name);
    const auto id_arg = args.required_string("clientId");
    if (!id_arg)
        co_return core::fail(id_arg.error());
    const auto secret_arg = args.optional_string("clientSecret");
    if (!secret_arg)
        co_return core::fail(secret_arg.error());
    const std::string id(core::unicode_trim(*id_arg));
    // Stored before the steps that can fail, so the id stays in the settings even when the answer
    // below is a failure.
    app.state->settings->put_key("discordClientId", id);

    // A secret that is absent or only blanks ends up empty here and leaves the saved one as it is.
    const std::string secret = secret_arg->has_value() ? std::string(core::unicode_trim(**secret_arg)) : "";
    if (!secret.empty()) {
        auto saving = host::blocking_await<bool>(blocking_of(app), [secret]() -> Result<bool> {
            const std::filesystem::path path = host::discord_tokens_path();
            // Loads the whole token set and changes one field, so saving does not drop the other
            // tokens in the file.
            core::DiscordTokens tokens = host::discord_tokens_load(path);
            tokens.secret = secret;
            if (auto saved = host::discord_tokens_save(path, tokens); !saved)
                return core::fail(saved.error());
            return true;
        });
        auto saved = co_await std::move(saving);
        if (!saved)
            co_return failure(saved.error());
    }
    // Clearing the id never starts the endpoint: an existing record is told, and without one the
    // stored setting is enough.
    if (id.empty()) {
        if (const auto mute = record_of(*app.state)) {
            auto clearing = host::discord_client_id_set(*mute, "");
            co_await std::move(clearing);
        }
        auto building = status_run(app);
        co_return success(co_await std::move(building));
    }
    auto serving = mute_endpoint_serve(app);
    auto served = co_await std::move(serving);
    if (!served)
        co_return failure(served.error());
    // The first star opens the result and the second the pointer inside it. The id is set before
    // the status is built, so the answer already reflects it.
    auto setting = host::discord_client_id_set(**served, id);
    co_await std::move(setting);
    auto building = host::discord_status_json(**served);
    co_return success(co_await std::move(building));
}

boost::asio::awaitable<Result<Json>> connect_run(Application& app) {
    auto serving = mute_endpoint_serve(app);
    auto served = co_await std::move(serving);
    if (!served)
        co_return failure(served.error());
    auto signing = host::discord_authorize(*served);
    auto signed_in = co_await std::move(signing);
    auto building = host::discord_status_json(**served);
    // Built after the sign-in attempt, whichever way it went, so the status shows the outcome.
    Json status = co_await std::move(building);
    Json answer = Json::object();
    if (signed_in) {
        answer["ok"] = true;
        const auto user = signed_in->find("user");
        // A sign-in reply without a `user` key is answered with null.
        answer["user"] = user == signed_in->end() ? Json() : *user;
    } else {
        answer["ok"] = false;
        answer["error"] = signed_in.error();
    }
    answer["status"] = std::move(status);
    co_return answer;
}

boost::asio::awaitable<Result<Json>> disconnect_run(Application& app) {
    // A live record forgets its tokens first and drops the rest after. Without a record there is
    // only the file, which is deleted on the pool, and the outcome of that await is ignored. Both
    // ways end in a fresh status.
    if (const auto mute = record_of(*app.state)) {
        auto forgetting = mute->tokens_forget();
        co_await std::move(forgetting);
        auto dropping = host::discord_forget(*mute);
        co_await std::move(dropping);
    } else {
        auto deleting = host::blocking_await<bool>(blocking_of(app), [] {
            host::discord_tokens_delete(host::discord_tokens_path());
            return Result<bool>(true);
        });
        (void)co_await std::move(deleting);
    }
    auto building = status_run(app);
    co_return success(co_await std::move(building));
}

}  // namespace

void discord_commands_add(Router& router, Application& app) {
    Application* owner = &app;
    router.add_async("discord_status", [owner](const CommandCall&) { return status_command(*owner); });
    router.add_async("discord_configure", [owner](const CommandCall& call) { return configure_run(*owner, call); });
    router.add_async("discord_connect", [owner](const CommandCall&) { return connect_run(*owner); });
    router.add_async("discord_disconnect", [owner](const CommandCall&) { return disconnect_run(*owner); });
}

}  // namespace corvanta::app
