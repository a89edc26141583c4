// Token requests never run under the live lock: a refresh is made before a route takes it (or with
// it let go), and the sign-in lets it go while it exchanges its code, so the status and the other
// routes are never held up by a slow token endpoint.
#include "host/discord/mute.hpp"

#include "core/discord/status.hpp"
#include "core/plugins/oauth_rules.hpp"
#include "host/discord/credentials.hpp"
#include "host/discord/token_request.hpp"
#include "host/log/log.hpp"
#include "platform/seal/seal.hpp"

namespace corvanta::host {

namespace {

namespace asio = boost::asio;
using core::DiscordTokens;
using core::Json;
using core::Result;

// Keeps the stored Discord credential, one authenticated IPC connection and what is known of the
// microphone in step with each other. A command goes through discord_ensure, which connects if
// needed through discord_connect_stored, sends the request and reconnects once if it fails.
// Connecting needs an access token that is not due, so a refresh may come first, and concurrent
// refreshes share one run. The sign-in builds its own connection and replaces the current one. The
// live record is touched only under the live lock, while the client id, the memory copy of the
// credential and the refresh state each have a plain mutex.
constexpr const char* k_target = "corvanta_host::discord";
constexpr std::chrono::seconds k_command_time{10};
// AUTHORIZE waits for a person to answer a prompt, so it gets 120 seconds where the other commands
// get 10.
constexpr std::chrono::seconds k_authorize_time{120};

constexpr const char* k_nobody_answered =
    "Discord was asked to authorise Corvanta and nobody answered. The prompt appears inside the Discord window, not "
    "in a browser.";

struct TokensLoad {
    std::filesystem::path path;
    Result<DiscordTokens> operator()() const { return discord_tokens_load(path); }
};

// Turns a successful save into `true`, the Result<bool> that tokens_save awaits, and passes an
// error on unchanged, since tokens_save compares its text with k_discord_no_storage.
struct TokensSave {
    std::filesystem::path path;
    DiscordTokens tokens;
    Result<bool> operator()() const {
        auto saved = discord_tokens_save(path, tokens);
        if (!saved)
            return core::fail(saved.error());
        return true;
    }
};

// Reports success whatever the deletion did, so tokens_forget has no outcome to look at.
struct TokensDelete {
    std::filesystem::path path;
    Result<bool> operator()() const {
        discord_tokens_delete(path);
        return true;
    }
};

// A grant at the token endpoint and the credential it makes, kept.
// Arguments by value: the coroutine outlives its caller's temporaries.
asio::awaitable<Result<DiscordTokens>> token_exchange(DiscordMute& mute, core::TokenGrant grant, DiscordTokens stored,
                                                      std::string client_id, std::string value) {
    // `value` is the refresh token for a Refresh grant and the authorization code for a Code
    // grant; the client secret comes from the stored credential in both cases.
    const std::string form =
        core::form_urlencode(core::discord_token_form(grant, client_id, stored.secret, value));
    auto posting = discord_token_post(mute.blocking, mute.api_base, form, mute.token_limit);
    auto reply_result = co_await std::move(posting);
    if (!reply_result)
        co_return core::fail(reply_result.error());
    TokenHttpReply reply = std::move(*reply_result);
    DiscordTokens fresh =
        CORVANTA_CO_TRY(core::discord_token_reply(grant, stored, reply.status, reply.body, unix_secs_now()));
    // The new credential is handed out only once it is kept. A failed save fails the whole
    // exchange, except where tokens_save falls back to memory and reports success.
    auto saving = mute.tokens_save(fresh);
    if (auto saving_done = co_await std::move(saving); !saving_done)
        co_return core::fail(saving_done.error());
    co_return fresh;
}

// Recognises a timeout by how the failure sentence begins, for example "AUTHORIZE timed out after
// ". If those sentences are reworded where they are made, this must follow, or the sign-in stops
// giving its hint about the prompt.
bool timed_out(const std::string& failure, const std::string& cmd) {
    return failure.starts_with("Discord did not answer within ") || failure.starts_with(cmd + " timed out after ");
}

// Only a boolean `mute` that is true counts as muted. Data that is no object, or has no such
// field, stores false rather than leaving the state unknown.
void voice_settings_take(DiscordLive& live, const Json& data) {
    const auto mute = data.is_object() ? data.find("mute") : data.end();
    live.muted = data.is_object() && mute != data.end() && mute->is_boolean() && mute->get<bool>();
}

}  // namespace

DiscordMute::DiscordMute(asio::any_io_executor executor_in, DiscordMuteSetup setup)
    : executor(std::move(executor_in)),
      pipes(std::move(setup.pipes)),
      api_base(std::move(setup.api_base)),
      tokens_path(std::move(setup.tokens_path)),
      blocking(std::move(setup.blocking)),
      token_limit(setup.token_limit),
      m_client_id(std::move(setup.client_id)) {}

std::string DiscordMute::client_id_get() const {
    std::lock_guard guard(m_client_id_lock);
    return m_client_id;
}

// Compares and replaces under one lock, so of two callers setting the same new id only one is told
// that it changed.
bool DiscordMute::client_id_replace(const std::string& id) {
    std::lock_guard guard(m_client_id_lock);
    if (m_client_id == id)
        return false;
    m_client_id = id;
    return true;
}

// The memory copy comes before the file, because it exists only when the last save could not reach
// storage. A file that fails to load yields an empty credential, which callers then report as a
// missing secret or sign-in.
asio::awaitable<DiscordTokens> DiscordMute::tokens_load() {
    {
        std::lock_guard guard(m_memory_lock);
        if (m_memory_tokens)
            co_return *m_memory_tokens;
    }
    auto loading = blocking_await<DiscordTokens>(blocking, TokensLoad{tokens_path});
    auto loaded = co_await std::move(loading);
    co_return loaded ? std::move(*loaded) : DiscordTokens{};
}

asio::awaitable<Result<void>> DiscordMute::tokens_save(DiscordTokens tokens) {
    // The save works on a copy, because the original is still needed below if it has to stay in
    // memory.
    auto saving = blocking_await<bool>(blocking, TokensSave{tokens_path, tokens});
    auto saved = co_await std::move(saving);
    // Taken after the await, so the plain mutex is not held while the coroutine is suspended.
    std::lock_guard guard(m_memory_lock);
    if (saved) {
        // With the file up to date the memory copy must go, or tokens_load would keep preferring
        // the older one.
        m_memory_tokens.reset();
        co_return Result<void>();
    }
    // Only the lack of storage is made good from memory; other save errors go to the caller.
    if (saved.error() != k_discord_no_storage)
        co_return core::fail(saved.error());
    // Muting keeps working for the rest of the run on the copy held here.
    m_memory_tokens = std::move(tokens);
    co_return Result<void>();
}

// Clears both places a credential can live in, memory first, so that a load cannot return the copy
// once the file is gone.
asio::awaitable<void> DiscordMute::tokens_forget() {
    {
        std::lock_guard guard(m_memory_lock);
        m_memory_tokens.reset();
    }
    auto deleting = blocking_await<bool>(blocking, TokensDelete{tokens_path});
    (void)co_await std::move(deleting);
}

std::string DiscordMute::memory_note() const {
    std::lock_guard guard(m_memory_lock);
    return m_memory_tokens ? std::string(k_discord_no_storage) : std::string();
}

// The first caller sets m_refreshing and does the work; callers that arrive meanwhile queue a
// callback and receive the same outcome. A run that finds nothing to refresh also ends in success,
// so success means only that no exchange failed.
asio::awaitable<Result<void>> DiscordMute::refresh_shared() {
    {
        auto guard = std::make_shared<std::unique_lock<std::mutex>>(m_refresh_lock);
        if (m_refreshing) {
            // The lock is let go only once this waiter is listed, so the running refresh cannot hand
            // out its outcome in between and leave it waiting for good.
            auto start = [this, guard](std::function<void(Result<void>)> done) {
                m_refresh_waiters.push_back(std::move(done));
                guard->unlock();
            };
            auto waiting = callback_await<Result<void>>(std::move(start));
            co_return co_await std::move(waiting);
        }
        m_refreshing = true;
    }
    Result<void> outcome;
    {
        const std::string client_id = client_id_get();
        auto loading = tokens_load();
        const DiscordTokens stored = co_await std::move(loading);
        // Another refresh may have finished just before this one began.
        if (!client_id.empty() && !stored.secret.empty() && !stored.refresh.empty() &&
            core::discord_access_due(stored, unix_secs_now())) {
            auto exchanging = token_exchange(*this, core::TokenGrant::Refresh, stored, client_id, stored.refresh);
            auto exchanged = co_await std::move(exchanging);
            if (!exchanged)
                outcome = core::fail(exchanged.error());
        }
    }
    std::vector<std::function<void(Result<void>)>> waiters;
    {
        // The flag and the list change under one lock: a later caller either is in the swapped
        // list or sees no refresh running and starts its own. The callbacks run after the lock is
        // released, so one that comes back here does not meet a held mutex.
        std::lock_guard guard(m_refresh_lock);
        m_refreshing = false;
        waiters.swap(m_refresh_waiters);
    }
    for (auto& done : waiters)
        done(outcome);
    co_return outcome;
}

// Works without the live lock, which is why it reads connected_hint rather than the connection
// itself. The hint may be out of date by the time the lock is taken, so discord_connect_stored
// checks again. An empty result means no refresh was tried, while a result holding an error means
// one was tried and failed.
asio::awaitable<RefreshAhead> discord_refresh_ahead(DiscordMute& mute) {
    auto passing = mute.signin_gate.passed();
    co_await std::move(passing);
    if (mute.connected_hint.load())
        co_return std::nullopt;
    const std::string client_id = mute.client_id_get();
    auto loading = mute.tokens_load();
    const DiscordTokens stored = co_await std::move(loading);
    if (client_id.empty() || stored.secret.empty() || stored.refresh.empty() ||
        !core::discord_access_due(stored, unix_secs_now()))
        co_return std::nullopt;
    auto refreshing = mute.refresh_shared();
    co_return RefreshAhead(co_await std::move(refreshing));
}

// Works with no connection as well, and clears the hint along with it, so that the next
// discord_refresh_ahead looks at the token again. The hold and the known mute state are left to
// the caller.
void discord_connection_drop(DiscordMute& mute) {
    if (mute.live.connection && mute.live.connection->pipe) {
        boost::system::error_code ignored;
        mute.live.connection->pipe->close(ignored);
    }
    mute.live.connection.reset();
    mute.connected_hint.store(false);
}

// Returns at once when a connection exists. Otherwise it checks the settings, makes sure the
// access token is not due, then opens the pipe, authenticates and reads the microphone state.
// Because the lock may be let go on the way, callers must not rely on live values they read before
// the call.
asio::awaitable<Result<void>> discord_connect_stored(DiscordMute& mute, AsyncLockGuard& guard, RefreshAhead ahead) {
    if (mute.live.connection)
        co_return Result<void>();
    const std::string client_id = mute.client_id_get();
    if (client_id.empty())
        co_return core::fail("No Discord application is configured in Corvanta's settings.");
    auto loading = mute.tokens_load();
    DiscordTokens stored = co_await std::move(loading);
    if (stored.secret.empty())
        co_return core::fail("No Discord client secret is configured in Corvanta's settings.");
    if (stored.refresh.empty())
        co_return core::fail("Corvanta has not been authorised in Discord yet.");
    if (core::discord_access_due(stored, unix_secs_now())) {
        // A refresh that has just failed is reported as it stands instead of being tried again. If
        // it succeeded or none was made, and the token is due now, one runs here.
        if (ahead && !*ahead)
            co_return core::fail(ahead->error());
        guard.unlock();
        auto refreshing = mute.refresh_shared();
        Result<void> refreshed = co_await std::move(refreshing);
        auto relocking = guard.relock();
        co_await std::move(relocking);
        // While the lock was free another route may have connected. That connection is used even
        // if this refresh failed, so this check comes before the error.
        if (mute.live.connection)
            co_return Result<void>();
        if (!refreshed)
            co_return core::fail(refreshed.error());
        // The copy read earlier still holds the old access token, which the refresh has replaced.
        auto again = mute.tokens_load();
        stored = co_await std::move(again);
    }

    auto connecting = ipc_connect(mute.executor, mute.pipes, client_id);
    auto connection_result = co_await std::move(connecting);
    if (!connection_result)
        co_return core::fail(connection_result.error());
    // Kept local until both requests succeed. An early return therefore leaves the live record
    // without a connection, never with one that is not authenticated.
    DiscordIpc connection = std::move(*connection_result);
    Json auth_args = Json::object();
    auth_args["access_token"] = stored.access;
    auto authenticating = ipc_request(connection, "AUTHENTICATE", std::move(auth_args), k_command_time);
    if (auto authenticating_done = co_await std::move(authenticating); !authenticating_done)
        co_return core::fail(authenticating_done.error());
    mute.live.user = connection.user;
    auto reading = ipc_request(connection, "GET_VOICE_SETTINGS", Json::object(), k_command_time);
    auto settings_result = co_await std::move(reading);
    if (!settings_result)
        co_return core::fail(settings_result.error());
    const Json settings = std::move(*settings_result);
    voice_settings_take(mute.live, settings);
    mute.live.connection = std::move(connection);
    mute.connected_hint.store(true);
    // Replaces an earlier failure: the error becomes empty, or the no-storage sentence while the
    // credential lives in memory.
    mute.live.error = mute.memory_note();
    log_info(k_target, "discord mute connected as {}", mute.live.user);
    co_return Result<void>();
}

// Makes at most two attempts. If the client was restarted, the first request fails on the old
// socket, the connection is dropped, and the second attempt connects anew. A failure to connect
// ends the call at once, without a second attempt.
asio::awaitable<Result<Json>> discord_ensure(DiscordMute& mute, AsyncLockGuard& guard, std::string cmd, Json args,
                                             RefreshAhead ahead) {
    std::string failure;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // The early refresh result serves the first attempt only; the second decides for itself
        // whether a refresh is due.
        auto connecting = discord_connect_stored(mute, guard, attempt == 1 ? ahead : std::nullopt);
        auto connected = co_await std::move(connecting);
        if (!connected) {
            mute.live.error = connected.error();
            co_return core::fail(connected.error());
        }
        auto sending = ipc_request(*mute.live.connection, cmd, args, k_command_time);
        auto sent = co_await std::move(sending);
        if (sent)
            co_return std::move(*sent);
        failure = sent.error();
        log_warn(k_target, "discord {} failed ({}), attempt {}", cmd, failure, attempt);
        discord_connection_drop(mute);
        mute.live.holding = false;
        mute.live.restore_to = false;
    }
    mute.live.error = failure;
    co_return core::fail(failure);
}

// Asks the user inside Discord, exchanges the returned code for tokens, then authenticates on the
// same connection that asked. The live lock is let go only for the exchange. The previous
// connection is dropped at the start, so a refused sign-in leaves none.
asio::awaitable<Result<Json>> discord_authorize(std::shared_ptr<DiscordMute> mute) {
    const std::string client_id = mute->client_id_get();
    if (client_id.empty())
        co_return core::fail("Fill in the Discord application's client id first.");
    auto loading = mute->tokens_load();
    const DiscordTokens stored = co_await std::move(loading);
    if (stored.secret.empty())
        co_return core::fail("Fill in the Discord application's client secret first.");

    auto locking = mute->live_lock.lock();
    AsyncLockGuard guard = co_await std::move(locking);
    discord_connection_drop(*mute);
    mute->live.holding = false;
    mute->live.restore_to = false;

    auto connecting = ipc_connect(mute->executor, mute->pipes, client_id);
    auto connection_result = co_await std::move(connecting);
    if (!connection_result)
        co_return core::fail(connection_result.error());
    DiscordIpc connection = std::move(*connection_result);
    log_info(k_target, "asking Discord to authorise; the modal is in Discord's own window");
    Json scopes = Json::array({"rpc", "rpc.voice.read", "rpc.voice.write"});
    Json authorize_args = Json::object();
    authorize_args["client_id"] = client_id;
    authorize_args["scopes"] = std::move(scopes);
    auto asking = ipc_request(connection, "AUTHORIZE", std::move(authorize_args), k_authorize_time);
    auto answered = co_await std::move(asking);
    if (!answered)
        co_return core::fail(timed_out(answered.error(), "AUTHORIZE") ? std::string(k_nobody_answered)
                                                                      : answered.error());
    const auto code = answered->is_object() ? answered->find("code") : answered->end();
    if (!answered->is_object() || code == answered->end() || !code->is_string())
        co_return core::fail("Discord approved the request but sent no code");

    // The exchange runs with the lock let go; routes wait at the gate for what it gives.
    mute->signin_gate.shut();
    // Shutting the gate first makes a route that arrives from now on wait in
    // discord_refresh_ahead. A route already past the gate and queued for the lock can still get
    // in, which is why the connection is dropped again below.
    guard.unlock();
    auto exchanging = token_exchange(*mute, core::TokenGrant::Code, stored, client_id, code->get<std::string>());
    auto exchanged = co_await std::move(exchanging);
    auto relocking = guard.relock();
    co_await std::move(relocking);
    // Opens the gate on every return from here on. Being declared after `guard`, it is destroyed
    // first, so waiting routes pass the gate while the lock is still held and then find the
    // finished state.
    struct GateOpen {
        AsyncGate& gate;
        ~GateOpen() { gate.open(); }
    } reopen{mute->signin_gate};
    if (!exchanged)
        co_return core::fail(exchanged.error());
    // A route may have connected with the old credential meanwhile; the sign-in's connection wins.
    discord_connection_drop(*mute);

    Json auth_args = Json::object();
    auth_args["access_token"] = exchanged->access;
    auto authenticating = ipc_request(connection, "AUTHENTICATE", std::move(auth_args), k_command_time);
    if (auto authenticating_done = co_await std::move(authenticating); !authenticating_done)
        co_return core::fail(authenticating_done.error());
    mute->live.user = connection.user;
    auto reading = ipc_request(connection, "GET_VOICE_SETTINGS", Json::object(), k_command_time);
    auto settings_result = co_await std::move(reading);
    if (!settings_result)
        co_return core::fail(settings_result.error());
    const Json settings = std::move(*settings_result);
    voice_settings_take(mute->live, settings);
    mute->live.connection = std::move(connection);
    mute->connected_hint.store(true);
    mute->live.error = mute->memory_note();
    Json result = Json::object();
    result["ok"] = true;
    result["user"] = mute->live.user;
    co_return result;
}

// An unchanged id leaves the connection alone. A new one is stored before the lock is awaited, and
// the connection made with the old id is then dropped, with the mute state back to unknown.
asio::awaitable<void> discord_client_id_set(DiscordMute& mute, std::string id) {
    if (!mute.client_id_replace(id))
        co_return;
    auto locking = mute.live_lock.lock();
    AsyncLockGuard guard = co_await std::move(locking);
    discord_connection_drop(mute);
    mute.live.holding = false;
    mute.live.restore_to = false;
    mute.live.muted.reset();
}

// Touches the live record only; the stored credential is removed by tokens_forget.
asio::awaitable<void> discord_forget(DiscordMute& mute) {
    auto locking = mute.live_lock.lock();
    AsyncLockGuard guard = co_await std::move(locking);
    discord_connection_drop(mute);
    mute.live.holding = false;
    mute.live.restore_to = false;
    mute.live.muted.reset();
    mute.live.error.clear();
}

bool discord_storage_probe() { return platform::seal_probe(); }

// Reports the record as it stands and never connects. The credential is read and the storage
// probed before the lock is taken, so that slow work does not hold up the routes. A probe that
// fails to run counts as no storage.
asio::awaitable<Json> discord_status_json(DiscordMute& mute) {
    auto loading = mute.tokens_load();
    const DiscordTokens stored = co_await std::move(loading);
    auto probing = blocking_await<bool>(mute.blocking, [] { return Result<bool>(discord_storage_probe()); });
    const auto storage = co_await std::move(probing);
    core::DiscordLiveView view;
    view.client_id = mute.client_id_get();
    auto locking = mute.live_lock.lock();
    AsyncLockGuard guard = co_await std::move(locking);
    view.serving = mute.serving.load();
    view.connected = mute.live.connection.has_value();
    view.muted = mute.live.muted;
    view.holding = mute.live.holding;
    view.user = mute.live.user;
    view.error = mute.live.error;
    co_return core::discord_status_from_record(view, stored, storage && *storage);
}

}  // namespace corvanta::host
