// The sign-in waits as one task on the stop signal, the time limit and the listener at once: all
// three live on one strand, and whichever finishes the wait first closes the listener and wakes it.
#include "host/plugins/oauth.hpp"

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "core/base/utf8.hpp"
#include "host/base/blocking_await.hpp"
#include "host/base/callback_await.hpp"
#include "host/plugins/net_capabilities.hpp"
#include "host/plugins/secrets.hpp"
#include "host/plugins/store.hpp"
#include "platform/base/error_text.hpp"
#include "platform/base/random.hpp"
#include "platform/base/secure_compare.hpp"

namespace corvanta::host {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using core::Json;
using Strand = asio::strand<asio::any_io_executor>;
using Clock = std::chrono::steady_clock;

// A connection that has not sent its request line by then is dropped, so a silent one cannot hold
// the listener that serves one connection at a time.
constexpr auto k_connection_limit = std::chrono::seconds(5);
// After the answer, the rest of the request is read and dropped for at most this long.
constexpr auto k_drain_limit = std::chrono::seconds(1);

// Wall-clock time, not the steady clock: it is compared with sessions read back from the store,
// possibly after a restart, when a steady clock's readings mean nothing.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// ---- addresses

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
    // A part that is missing gives nothing, as a failed call does; the text libcurl allocated is
    // copied and handed back to it.
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK)
        return std::nullopt;
    std::string copy(text);
    curl_free(text);
    return copy;
}

// The manifest's authorization address with the sign-in's pairs after the ones it has; nothing when
// it is no URL. The text is kept as the manifest wrote it, so the pairs keep their encoding.
std::optional<std::string> authorize_address(const std::string& authorize_url, const core::FormPairs& pairs) {
    // The parsed address is thrown away: it serves only to show that libcurl accepts the text.
    const std::unique_ptr<CURLU, UrlFree> url(curl_url());
    if (!url || authorize_url.find('\0') != std::string::npos ||
        curl_url_set(url.get(), CURLUPART_URL, authorize_url.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    return core::url_query_append(authorize_url, pairs);
}

// A request line carries only a path and a query, so a scheme and host are put in front to let
// libcurl split it. "/callback?code=a&state=b" gives the path "/callback" and the query
// "code=a&state=b", not decoded; without a query that part is empty.
std::optional<core::RedirectTarget> redirect_target_parse(std::string_view target) {
    const std::unique_ptr<CURLU, UrlFree> url(curl_url());
    const std::string text = "http://127.0.0.1" + std::string(target);
    if (!url || text.find('\0') != std::string::npos || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    auto path = url_part(url.get(), CURLUPART_PATH);
    if (!path)
        return std::nullopt;
    return core::RedirectTarget{std::move(*path), url_part(url.get(), CURLUPART_QUERY).value_or("")};
}

// ---- the wait for the redirect

struct RedirectWait {
    explicit RedirectWait(const asio::any_io_executor& executor)
        : strand(asio::make_strand(executor)), acceptor(strand), wake(strand) {}

    // Must stay declared before the acceptor and the timer, which are constructed from it: members
    // are initialized in the order of their declaration.
    Strand strand;
    tcp::acceptor acceptor;
    asio::steady_timer wake;  // the waiting task sleeps on it until the limit or a `finish`
    std::optional<core::Result<std::string>> outcome;  // the code, or how the sign-in fails
    std::shared_ptr<tcp::socket> connection;           // the one being served

    // On the strand only. The first outcome stands.
    void finish(core::Result<std::string> result) {
        // The stop signal, the time limit and a served redirect can all arrive here, so a later
        // one is dropped instead of replacing the answer.
        if (outcome)
            return;
        // Set before anything is woken: the coroutines resumed by the cancel and the closes look
        // at it to learn that the wait is over.
        outcome.emplace(std::move(result));
        boost::system::error_code ignored;
        wake.cancel();
        acceptor.close(ignored);
        if (connection)
            connection->close(ignored);
    }
};

// Each step runs only if the one before it succeeded, so `error` holds the first failure at the
// end. The bind is to the loopback address, so other machines cannot reach the port. A port in use
// gets its own text, and other errors carry the system's.
core::Result<void> listen_exact(tcp::acceptor& acceptor, std::uint16_t port) {
    boost::system::error_code error;
    acceptor.open(tcp::v4(), error);
    // Lets a sign-in listen again while connections of the last one linger in TIME_WAIT; a port
    // someone listens on is still refused.
    if (!error)
        acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error)
        acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), port), error);
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error == asio::error::address_in_use)
        return core::fail(core::oauth_port_taken(port));
    if (error)
        return core::fail(core::oauth_cannot_listen(port, platform::os_error_text(error.value())));
    return {};
}

// Up to the first line feed, within the line limit; false when reading failed.
asio::awaitable<bool> request_line_read(tcp::socket& connection, std::string& line) {
    std::array<char, 2048> chunk{};
    while (line.size() < core::k_redirect_line_limit) {
        boost::system::error_code error;
        // Never asks for more than the line may still take: with 3 bytes left before the limit, at
        // most 3 are read.
        const std::size_t room = std::min(chunk.size(), core::k_redirect_line_limit - line.size());
        const std::size_t got = co_await connection.async_read_some(asio::buffer(chunk.data(), room),
                                                                    asio::redirect_error(asio::use_awaitable, error));
        // Appended before the error is looked at, so bytes that came with it still count. What
        // follows the first line feed in the chunk is cut off again.
        line.append(chunk.data(), got);
        if (const std::size_t feed = line.find('\n'); feed != std::string::npos) {
            line.resize(feed + 1);
            co_return true;
        }
        // A peer that stops sending without a line feed has still sent something to judge, so this
        // is not a failed read; the same goes for a line that reaches the limit.
        if (error == asio::error::eof)
            co_return true;
        if (error)
            co_return false;
    }
    co_return true;
}

// The handler shares ownership of the socket, so it can run after the serving coroutine has ended.
// An error means the timer was cancelled or set anew, and then the socket is left alone; otherwise
// the close makes a pending read or write finish with an error.
void limit_arm(asio::steady_timer& limit, const std::shared_ptr<tcp::socket>& connection) {
    limit.async_wait([connection](const boost::system::error_code& error) {
        boost::system::error_code ignored;
        if (!error)
            connection->close(ignored);
    });
}

// One connection: its request line read, answered and closed. Nothing when it was dropped unanswered.
asio::awaitable<std::optional<core::RedirectOutcome>> redirect_serve(std::shared_ptr<RedirectWait> wait,
                                                                     std::shared_ptr<tcp::socket> connection,
                                                                     std::string state) {
    asio::steady_timer limit(wait->strand, k_connection_limit);
    limit_arm(limit, connection);
    boost::system::error_code error;
    std::string line;
    const bool read = co_await request_line_read(*connection, line);
    // A silent, broken or non-text connection is closed without a reply and does not end the
    // sign-in; redirect_listen goes on to the next.
    if (!read || !core::utf8_valid(line)) {
        connection->close(error);
        co_return std::nullopt;
    }
    const auto target = redirect_target_parse(core::request_target(line));
    // The state is compared through a function passed in, so core does not handle the expected
    // value itself.
    core::RedirectOutcome outcome = core::oauth_redirect_outcome(
        target, [&state](std::string_view presented) { return platform::secret_equal(presented, state); });

    // Kept in a local because asio::buffer only points at the text, which must live until the
    // write has finished.
    const std::string reply = core::oauth_redirect_reply(outcome.status, outcome.headline, outcome.detail);
    co_await asio::async_write(*connection, asio::buffer(reply), asio::redirect_error(asio::use_awaitable, error));
    // Request bytes left unread would reset the connection at close, before the browser shows the page.
    connection->shutdown(tcp::socket::shutdown_send, error);
    // Only ever shortens the time left. With 4 of the 5 seconds remaining, the limit drops to 1;
    // with half a second remaining, it stays as it is. Setting a new expiry cancels the old wait,
    // so the limit has to be armed again.
    if (limit.expiry() > Clock::now() + k_drain_limit) {
        limit.expires_after(k_drain_limit);
        limit_arm(limit, connection);
    }
    std::array<char, 2048> sink{};
    // The error is cleared first, since the write or the shutdown may have left one. The loop ends
    // when the peer closes, when a read fails, or when the limit closes the socket.
    for (error = {}; !error;)
        co_await connection->async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, error));
    connection->close(error);
    co_return outcome;
}

// Connections one at a time, in arrival order, until the wait has its outcome.
asio::awaitable<void> redirect_listen(std::shared_ptr<RedirectWait> wait, std::string state) {
    while (!wait->outcome) {
        boost::system::error_code error;
        tcp::socket socket(wait->strand);
        co_await wait->acceptor.async_accept(socket, asio::redirect_error(asio::use_awaitable, error));
        // Tested before the error, because finish closes the acceptor and so makes this accept
        // fail.
        if (wait->outcome)
            co_return;
        if (error) {
            if (!wait->acceptor.is_open())
                co_return;
            // A failed accept is passed over; the pause keeps one that keeps failing from spinning.
            asio::steady_timer pause(wait->strand, std::chrono::milliseconds(100));
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, error));
            continue;
        }
        // Shared between this coroutine, the time limit's handler and the wait, through which
        // finish can close a connection in the middle of being served.
        auto connection = std::make_shared<tcp::socket>(std::move(socket));
        wait->connection = connection;
        std::optional<core::RedirectOutcome> served = co_await redirect_serve(wait, connection, state);
        wait->connection.reset();
        // A connection dropped unanswered, or one whose outcome is Next, leaves the sign-in
        // waiting; the loop condition ends it if the wait finished in the meantime.
        if (wait->outcome || !served || served->then == core::RedirectOutcome::Then::Next)
            continue;
        // From here the outcome is final: either the code, or the text the sign-in fails with.
        if (served->then == core::RedirectOutcome::Then::Code)
            wait->finish(std::move(served->text));
        else
            wait->finish(core::fail(std::move(served->text)));
    }
}

using RedirectDone = std::function<void(core::Result<std::string>)>;

asio::awaitable<void> redirect_wait_run(std::shared_ptr<RedirectWait> wait, std::uint16_t port, std::string address,
                                        std::string state, OpenService open, RedirectDone done) {
    // A stop posted to the strand before this coroutine began may already have set the outcome;
    // then neither the port nor the browser is opened.
    if (!wait->outcome) {
        if (auto listening = listen_exact(wait->acceptor, port); !listening) {
            wait->finish(core::fail(listening.error()));
        } else {
            // The port is already listening by now, so a browser that is quick to come back finds
            // it open.
            asio::co_spawn(wait->strand, redirect_listen(wait, std::move(state)), asio::detached);
            if (open)
                open(address);
            // Set after the address was handed out, so the user has the full time to sign in.
            wait->wake.expires_after(core::k_sign_in_wait);
        }
    }
    // Nothing else runs on the strand between this test and the start of the wait.
    if (!wait->outcome) {
        boost::system::error_code error;
        co_await wait->wake.async_wait(asio::redirect_error(asio::use_awaitable, error));
        // Does nothing when the wait was woken by an outcome. When the time ran out, this is what
        // sets the failure and closes the listener and any connection being served.
        wait->finish(core::fail(std::string(core::k_oauth_nobody)));
    }
    // Moving the value out leaves the optional engaged, so redirect_listen still sees an outcome
    // and stops.
    done(std::move(*wait->outcome));
}

// ---- the one sign-in slot of the process

struct SignInHolder {
    // Tells one holder from the next, so a sign-in that was replaced can see that the slot is no
    // longer its own.
    std::uint64_t id = 0;
    std::function<void()> stop;
    Clock::time_point started;
};

struct SignInSlot {
    std::mutex lock;  // only to look at and change the slot, never while waiting
    std::optional<SignInHolder> holder;
    std::uint64_t next_id = 0;
};

// A function-local static is constructed once even when several threads arrive together.
SignInSlot& sign_in_slot() {
    static SignInSlot slot;
    return slot;
}

// Claims the slot for a new sign-in and returns the id to give it back with. A holder younger than
// k_sign_in_hold makes it fail; one that has held the slot that long or longer is replaced and
// told to stop, so an abandoned sign-in cannot block the next for good.
core::Result<std::uint64_t> oauth_signin_take(std::function<void()> stop) {
    SignInSlot& slot = sign_in_slot();
    std::function<void()> superseded;
    std::uint64_t id = 0;
    {
        std::lock_guard guard(slot.lock);
        const Clock::time_point now = Clock::now();
        if (slot.holder && now - slot.holder->started < core::k_sign_in_hold)
            return core::fail(std::string(core::k_oauth_in_progress));
        if (slot.holder)
            superseded = std::move(slot.holder->stop);
        id = slot.next_id++;
        slot.holder = SignInHolder{id, std::move(stop), now};
    }
    // Called after the lock is released, so the other sign-in's stop function does not run under
    // it.
    if (superseded)
        superseded();
    return id;
}

// Empties the slot only while this sign-in still holds it, so an interrupted one never frees its
// successor's.
void oauth_signin_clear(std::uint64_t id) {
    SignInSlot& slot = sign_in_slot();
    // Declared before the guard so that it is destroyed after it: the stop function taken out of
    // the slot is freed without the lock held.
    std::optional<SignInHolder> dropped;
    std::lock_guard guard(slot.lock);
    // If sign-in 0 was replaced by sign-in 1, clearing 0 finds id 1 in the slot and leaves it.
    if (slot.holder && slot.holder->id == id)
        dropped.swap(slot.holder);
}

// Frees the slot on every way out of oauth_authorize, early returns and a destroyed coroutine
// included.
struct SignInRelease {
    std::uint64_t id;
    ~SignInRelease() { oauth_signin_clear(id); }
};

std::function<void()> stop_signal(const std::shared_ptr<RedirectWait>& wait) {
    // Holds the wait weakly, so the slot does not keep a finished one alive, and a stop that comes
    // too late does nothing. It can be called from any thread, because finish itself is posted to
    // the strand.
    return [weak = std::weak_ptr<RedirectWait>(wait)] {
        if (auto held = weak.lock())
            asio::post(held->strand, [held] { held->finish(core::fail(std::string(core::k_oauth_interrupted))); });
    };
}

// ---- the four kinds

core::Result<Json> json_answer(const core::Result<void>& done, Json answer) {
    if (!done)
        return core::fail(done.error());
    return answer;
}

asio::awaitable<core::Result<bool>> probe_await(const BlockingRun& blocking) {
    auto probing = blocking_await<bool>(blocking, [] { return core::Result<bool>(secret_store_probe()); });
    co_return co_await std::move(probing);
}

asio::awaitable<core::Result<Json>> tokens_write_await(const BlockingRun& blocking, std::shared_ptr<PluginStore> store,
                                                       std::string plugin_id, Json tokens, Json answer) {
    // The answer is prepared beforehand and handed back only if the store took the tokens. Null
    // tokens are how oauth_token and the clear capability drop a session.
    auto writing = blocking_await<Json>(blocking, [store, plugin_id, tokens = std::move(tokens), answer]() mutable {
        return json_answer(oauth_tokens_write(*store, plugin_id, std::move(tokens)), answer);
    });
    co_return co_await std::move(writing);
}

asio::awaitable<core::Result<Json>> oauth_authorize(std::shared_ptr<CapabilityContext> context, std::string plugin_id,
                                                    Json payload, core::OAuthConfig config) {
    // Asked first, before the slot is taken or a browser opened: a sign-in whose tokens could not
    // be kept is not begun.
    auto probing = probe_await(context->blocking);
    const core::Result<bool> available = co_await std::move(probing);
    if (!available || !*available)
        co_return core::fail(std::string(core::k_oauth_cannot_keep));
    const std::optional<std::string> client_id = core::oauth_client_id(payload);
    if (!client_id)
        co_return core::fail(std::string(core::k_oauth_no_client));
    const std::string scope = core::oauth_scope_text(payload);

    // Created before the slot is claimed, because the slot needs a stop function that refers to
    // it.
    auto wait = std::make_shared<RedirectWait>(context->executor);
    const core::Result<std::uint64_t> taken = oauth_signin_take(stop_signal(wait));
    if (!taken)
        co_return core::fail(taken.error());
    // Held until this coroutine ends, so the slot stays taken through the token exchange and the
    // write as well as the wait for the browser.
    const SignInRelease release{*taken};

    // 256 random bits for the verifier and 128 for the state, drawn afresh for every sign-in, so a
    // redirect left over from an earlier one does not match.
    std::array<std::uint8_t, 32> verifier_bytes{};
    std::array<std::uint8_t, 16> state_bytes{};
    platform::random_fill(verifier_bytes);
    platform::random_fill(state_bytes);
    // PKCE is sent whatever the manifest says: a provider without it ignores the two pairs, and
    // without it an intercepted code is enough to sign in.
    const std::optional<std::string> verifier = core::pkce_verifier(verifier_bytes);
    const std::string state = core::oauth_state(state_bytes);
    // The same text goes into the authorization address and the token request: OAuth requires the
    // two to be identical.
    const std::string redirect_uri = core::oauth_redirect_uri(config.redirect_port);
    const auto address = authorize_address(
        config.authorize_url, core::oauth_authorize_pairs(*client_id, redirect_uri, state, scope, verifier));
    if (!address)
        co_return core::fail(std::string(core::k_oauth_authorize_not_url));

    // Turns the callback into something to await. The waiting coroutine runs on the wait's strand
    // and calls `done` once, with the code or the failure.
    auto redirected = callback_await<core::Result<std::string>>(
        [wait, port = config.redirect_port, address = *address, state, open = context->open](auto done) {
            asio::co_spawn(wait->strand, redirect_wait_run(wait, port, address, state, open, std::move(done)),
                           asio::detached);
        });
    const core::Result<std::string> code = co_await std::move(redirected);
    if (!code)
        co_return core::fail(code.error());

    auto exchanging = oauth_token_request(context->blocking, config.token_url,
                                          core::oauth_exchange_pairs(*code, redirect_uri, *client_id, verifier));
    const core::Result<core::TokenReply> reply = co_await std::move(exchanging);
    if (!reply)
        co_return core::fail(reply.error());

    // The answer's scope is copied from the record before the record is moved into the write
    // below.
    Json record = core::oauth_session_record(*reply, scope, *client_id);
    Json answer = Json::object();
    answer["authorized"] = true;
    answer["scope"] = record["scope"];
    answer["available"] = true;
    auto storing = tokens_write_await(context->blocking, context->store, plugin_id, std::move(record), std::move(answer));
    co_return co_await std::move(storing);
}

asio::awaitable<core::Result<Json>> oauth_token(std::shared_ptr<CapabilityContext> context, std::string plugin_id,
                                                core::OAuthConfig config) {
    const Json session = oauth_tokens_read(*context->store, plugin_id);
    // Not being signed in is answered with null, not with an error.
    if (session.is_null())
        co_return Json(nullptr);
    // While the stored token still counts as current, no request is made.
    if (auto current = core::oauth_token_current(session, now_ms()))
        co_return Json(std::move(*current));

    // Without a refresh token the session cannot be renewed, so it is dropped. The result of that
    // write is ignored, since the user has to sign in again either way.
    const std::string refresh = core::oauth_refresh_token_of(session);
    if (refresh.empty()) {
        auto forgetting = tokens_write_await(context->blocking, context->store, plugin_id, nullptr, true);
        (void)co_await std::move(forgetting);
        co_return core::fail(std::string(core::k_oauth_sign_in_again));
    }
    auto refreshing = oauth_token_request(context->blocking, config.token_url,
                                          core::oauth_refresh_pairs(refresh, core::oauth_client_id_of(session)));
    const core::Result<core::TokenReply> reply = co_await std::move(refreshing);
    // A refresh that fails leaves the stored session as it was, so a later call can try again.
    if (!reply)
        co_return core::fail(reply.error());
    // The old refresh token is passed along because OAuth lets a server answer a refresh without a
    // new one. The plugin gets the new access token only once the record is stored.
    auto storing = tokens_write_await(context->blocking, context->store, plugin_id,
                                      core::oauth_refreshed_record(session, *reply, refresh), reply->access_token);
    co_return co_await std::move(storing);
}

asio::awaitable<core::Result<Json>> oauth_status(std::shared_ptr<CapabilityContext> context, std::string plugin_id) {
    auto probing = probe_await(context->blocking);
    const core::Result<bool> probed = co_await std::move(probing);
    // A probe that could not run counts as no secret store. The session is then not read, and the
    // status is still an answer instead of an error.
    const bool available = probed && *probed;
    const Json session = available ? oauth_tokens_read(*context->store, plugin_id) : Json(nullptr);
    co_return core::oauth_status_answer(available, session);
}

}  // namespace

asio::awaitable<core::Result<core::TokenReply>> oauth_token_request(BlockingRun blocking, std::string token_url,
                                                                    core::FormPairs pairs) {
    // A client of its own, so the shared one's settings never reach a token endpoint. No redirect
    // is followed: the body carries the code and the verifier, and goes only where the manifest says.
    HttpRequest request =
        http_request_build(http_client_build(core::k_token_request_limit), "POST", std::move(token_url));
    request.timeout = std::chrono::milliseconds(core::k_token_request_limit);
    header_insert_checked(request, "content-type", "application/x-www-form-urlencoded");
    request.body = core::form_urlencode(pairs);
    // With hop_check left empty, a 3xx comes back as an ordinary response and token_reply_read
    // judges its status.
    HttpReading reading;
    reading.body_limit = core::k_token_body_limit;
    auto exchanging = http_exchange(std::move(blocking), std::move(request), std::move(reading));
    HttpOutcome outcome = co_await std::move(exchanging);
    if (const auto* failure = std::get_if<HttpFailure>(&outcome)) {
        // The stage picks the wording: before the head was complete the server counts as
        // unreachable, after that it did answer and the reading failed.
        if (failure->stage == HttpStage::Send)
            co_return core::fail(core::oauth_unreachable(request_error_text(*failure)));
        co_return core::fail("oauth: " + request_error_text(*failure));
    }
    if (const auto* refused = std::get_if<HttpRefusedHop>(&outcome))
        co_return core::fail(core::oauth_said(refused->text));
    const HttpResponse& response = std::get<HttpResponse>(outcome);
    if (response.body_over)
        co_return core::fail(std::string(core::k_oauth_too_much));
    co_return core::token_reply_read(response.status, response.body, now_ms());
}

boost::asio::awaitable<core::Result<Json>> oauth_capability(std::shared_ptr<CapabilityContext> context,
                                                            core::CapabilityKind kind, std::string plugin_id,
                                                            Json payload, Json permissions) {
    // Checked for all four kinds, so even a status or clear request fails when the manifest has no
    // valid configuration.
    core::Result<core::OAuthConfig> config = core::oauth_url_check(permissions);
    if (!config)
        co_return core::fail(config.error());
    // The functions below use the store without testing it, so this has to come before the switch.
    if (!context->store)
        co_return core::fail("the plugin store is not loaded");

    switch (kind) {
    case core::CapabilityKind::OAuthAuthorize: {
        auto signing_in = oauth_authorize(context, std::move(plugin_id), std::move(payload), std::move(*config));
        co_return co_await std::move(signing_in);
    }
    case core::CapabilityKind::OAuthToken: {
        auto token = oauth_token(context, std::move(plugin_id), std::move(*config));
        co_return co_await std::move(token);
    }
    case core::CapabilityKind::OAuthStatus: {
        auto status = oauth_status(context, std::move(plugin_id));
        co_return co_await std::move(status);
    }
    case core::CapabilityKind::OAuthClear: {
        // Clearing writes null as the session and answers true; it neither probes the secret store
        // nor takes the sign-in slot.
        auto clearing = tokens_write_await(context->blocking, context->store, std::move(plugin_id), nullptr, true);
        co_return co_await std::move(clearing);
    }
    // Kinds that are not OAuth leave the switch and get the error below, which names them.
    default:
        break;
    }
    co_return core::fail(fmt::format("unknown capability \"{}\"", core::capability_kind_info(kind).name));
}

}  // namespace corvanta::host
