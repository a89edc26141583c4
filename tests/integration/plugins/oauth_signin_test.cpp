// Signing in end to end on loopback: a fake provider of the test's own (authorization and token
// endpoints), a recording opener that follows the authorization address as a browser would, the
// real redirect listener, and the session sealed in a real store.
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/plugins/capabilities.hpp"
#include "core/plugins/oauth_rules.hpp"
#include "host/plugins/oauth.hpp"
#include "host/plugins/secrets.hpp"
#include "tests/integration/hooks/http_raw.hpp"
#include "tests/integration/plugins/capability_harness.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using core::CapabilityKind;
using core::Json;
using namespace std::chrono_literals;

namespace {
namespace oauth_signin_test {

// What arrived at one of the provider's endpoints.
struct Arrived {
    // Request line and header lines, each with its "\r\n" and the last one too, since
    // `header_value` finds the end of a line by it. Stays empty when the peer closed or timed out
    // before the blank line.
    std::string head;
    std::string body;
};

// `name` must be given in lower case, as just the name found in the head is lowered. The search
// starts after the first "\r\n", so the request or status line is never taken for a header. An
// absent header gives an empty string.
std::string header_value(const std::string& head, std::string_view name) {
    std::size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        const std::size_t colon = head.find(':', at);
        const std::size_t end = head.find("\r\n", at);
        // The colon is searched for without a bound, so on a line that has none it turns up in a
        // later line, past `end`; such a line is skipped.
        if (colon == std::string::npos || colon > end)
            continue;
        std::string found = head.substr(at, colon - at);
        std::transform(found.begin(), found.end(), found.begin(), [](unsigned char c) { return std::tolower(c); });
        // The value is taken from two characters past the colon, which counts on one space there:
        // "location: http" gives "http".
        if (found == name)
            return head.substr(colon + 2, end - colon - 2);
    }
    return {};
}

std::string query_of(const std::string& target) {
    const std::size_t mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

// Reads one request: its head up to the blank line and a body of the stated length.
Arrived request_read(int fd) {
    Arrived arrived;
    std::string bytes;
    char buffer[65536];
    std::size_t head_end = std::string::npos;
    // A request may come in several pieces, so the blank line is looked for in everything gathered
    // so far and not just in the latest piece.
    while ((head_end = bytes.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return arrived;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    // The 2 keeps the line end of the last header and leaves the blank line out.
    arrived.head = bytes.substr(0, head_end + 2);
    const std::string length = header_value(arrived.head, "content-length");
    const std::size_t wanted = length.empty() ? 0 : std::stoul(length);
    // The piece that completed the head may already hold part or all of the body; the loop below
    // reads just what is still lacking. If the peer stops early, the shorter body is kept as it
    // is.
    arrived.body = bytes.substr(head_end + 4);
    while (arrived.body.size() < wanted) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        arrived.body.append(buffer, static_cast<std::size_t>(got));
    }
    return arrived;
}

// "GET /token HTTP/1.1" gives "/token". With an empty head the first search gives npos, npos + 1
// wraps to 0, and the result is an empty target, which `serve` answers with 404.
std::string request_target_of(const std::string& head) {
    const std::size_t first = head.find(' ');
    const std::size_t second = head.find(' ', first + 1);
    return head.substr(first + 1, second - first - 1);
}

// `extra` is either empty or whole header lines, each ending in "\r\n", because "content-length"
// is put right behind it.
void answer_send(int fd, std::string_view status, std::string_view extra, std::string_view body) {
    std::string answer = "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(extra) +
                         "content-length: " + std::to_string(body.size()) + "\r\nconnection: close\r\n\r\n";
    answer += body;
    std::string_view rest = answer;
    while (!rest.empty()) {
        // One call may take just part of the answer, hence the loop. Without MSG_NOSIGNAL a client
        // that has already hung up would end the whole test process with SIGPIPE.
        const ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        rest.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// The provider: "/authorize" redirects to the address `redirect` makes of the request's query,
// "/token" gives the next scripted reply. Every token request is kept.
class FakeProvider {
public:
    FakeProvider() : m_port(m_listener.listen_any()) {
        // Started in the body, when the lock, the queue and the list that `serve` uses have all
        // been constructed.
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeProvider() {
        ::shutdown(m_listener.fd(), SHUT_RDWR);
        // Shutting the listening socket down makes the blocked accept fail, which is how `serve`
        // leaves its loop. A request being answered at that moment is finished first, so the join
        // can take a little while.
        m_thread.join();
    }

    std::uint16_t port() const { return m_port; }
    std::string address(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path); }

    // Replies are used up in the order they were queued, one per token request. When none is left
    // the provider answers 500 with "{}", so a request the test did not plan for shows up as a
    // failure.
    void token_reply(int status, std::string body) {
        std::lock_guard guard(m_lock);
        m_replies.emplace_back(status, std::move(body));
    }
    // Returns a copy, since the provider's thread may add to the list while the test looks at it.
    std::vector<Arrived> token_requests() {
        std::lock_guard guard(m_lock);
        return m_token_requests;
    }

    // The query of "/authorize" → the Location it redirects to.
    std::function<std::string(const std::string& query)> redirect;

private:
    // Connections are served one after another on the one thread, with one request each.
    // `redirect` is called here without the lock, so a test sets it before anything can ask for
    // "/authorize".
    void serve() {
        for (;;) {
            const int fd = ::accept4(m_listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            // A client that connects and says nothing would otherwise hold up the connections
            // behind it, and the join in the destructor, for good.
            timeval patience{10, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
            Arrived arrived = request_read(fd);
            const std::string target = request_target_of(arrived.head);
            if (target.starts_with("/authorize")) {
                answer_send(fd, "302 Found", "location: " + redirect(query_of(target)) + "\r\n", "");
            } else if (target == "/token") {
                std::pair<int, std::string> reply{500, "{}"};
                {
                    // The request is recorded before its answer goes out: whoever has seen the
                    // answer will also find the request in `token_requests`. The lock is let go
                    // before the sending, which may block.
                    std::lock_guard guard(m_lock);
                    m_token_requests.push_back(arrived);
                    if (!m_replies.empty()) {
                        reply = std::move(m_replies.front());
                        m_replies.pop_front();
                    }
                }
                answer_send(fd, std::to_string(reply.first) + " Whatever", "content-type: application/json\r\n",
                            reply.second);
            } else {
                answer_send(fd, "404 Not Found", "", "");
            }
            ::close(fd);
        }
    }

    // Must stay declared before `m_port`, whose initializer calls `listen_any` on it.
    test::Socket m_listener;
    std::uint16_t m_port;
    std::mutex m_lock;
    std::deque<std::pair<int, std::string>> m_replies;
    std::vector<Arrived> m_token_requests;
    std::thread m_thread;
};

// A GET of `target` on 127.0.0.1:`port`, as a browser sends it; the whole answer.
std::string browser_get(std::uint16_t port, const std::string& target) {
    return test::http_exchange(port, "GET " + target + " HTTP/1.1\r\nhost: 127.0.0.1:" + std::to_string(port) +
                                         "\r\nuser-agent: test\r\naccept: text/html\r\n\r\n");
}

// Skips to the '>' that ends the opening tag, so attributes on the heading do no harm. If the page
// has no such heading, both searches miss and the whole answer comes back, which makes a failed
// comparison readable.
std::string answer_headline(const std::string& answer) {
    const std::size_t open = answer.find("<h1");
    const std::size_t start = answer.find('>', open) + 1;
    return answer.substr(start, answer.find("</h1>") - start);
}

// base64url without padding of the SHA-256 of `text`, made here with the library directly.
std::string s256(const std::string& text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // 32 bytes of digest become 43 characters without padding, and a terminating zero follows
    // them.
    char encoded[64];
    sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return encoded;
}

std::string decoded(const std::string& query, std::string_view name) {
    return core::query_pair_find(query, name).value_or("<absent>");
}

class OAuthSignIn : public ::testing::Test {
protected:
    OAuthSignIn() {
        // Records the address, starts a thread for the browser and returns at once, so the host's
        // sign-in can go on to serve the redirect that this very thread will bring.
        harness.context->open = [this](std::string address) {
            std::lock_guard guard(m_lock);
            m_opened.push_back(address);
            // The action is copied at the moment of opening: a later `browser_set` changes what
            // happens to later addresses and leaves a running browser alone. With no action set
            // the address is still recorded, and the test can play the browser itself.
            m_browsers.emplace_back([act = m_browser, address] {
                if (act)
                    act(address);
            });
            m_changed.notify_all();
        };
    }
    ~OAuthSignIn() override {
        std::lock_guard guard(m_lock);
        for (auto& thread : m_browsers)
            thread.join();
    }

    // What the "browser" does with each address opened from now on, on a thread of its own.
    void browser_set(std::function<void(const std::string&)> act) {
        std::lock_guard guard(m_lock);
        m_browser = std::move(act);
    }

    std::size_t opened_count() {
        std::lock_guard guard(m_lock);
        return m_opened.size();
    }

    // The authorization address already has a query, so the host has to append its own pairs with
    // '&'. Pairs in `extra` are written last and replace those of the same name.
    Json permissions(std::uint16_t redirect_port, Json extra = Json::object()) const {
        Json oauth = {{"authorizeUrl", provider.address("/authorize?audience=api")},
                      {"tokenUrl", provider.address("/token")},
                      {"redirectPort", redirect_port}};
        for (const auto& [key, value] : extra.items())
            oauth[key] = value;
        return {{"oauth", oauth}};
    }

    std::future<std::optional<core::Result<Json>>> spawn(CapabilityKind kind, std::string plugin, Json payload,
                                                         Json granted) {
        auto context = harness.context;
        // The arguments are captured by value because the call goes on after `spawn` has returned
        // its future.
        return harness.spawn([context, kind, plugin, payload, granted] {
            return host::oauth_capability(context, kind, plugin, payload, granted);
        });
    }
    Json call(CapabilityKind kind, std::string plugin, Json payload, Json granted) {
        auto running = spawn(kind, std::move(plugin), std::move(payload), std::move(granted));
        // A call that hangs gives a text no expectation matches, so the test fails with a message
        // and does not block forever. Failures come out of `answer_of` as {"failed": text}, which
        // lets the tests compare them like any other answer.
        if (running.wait_for(test::ceiling(60s)) != std::future_status::ready)
            return "<no answer>";
        return test::answer_of(*running.get());
    }

    // Waits until the opener has been handed `count` addresses; the last one.
    std::string opened(std::size_t count) {
        // `count` is counted from the start of the test, not from the last call: `opened(2)` is
        // the second address handed out in all. An empty string means it did not come in time.
        std::unique_lock guard(m_lock);
        m_changed.wait_for(guard, test::ceiling(20s), [&] { return m_opened.size() >= count; });
        return m_opened.size() >= count ? m_opened[count - 1] : std::string();
    }

    // Follows the provider's redirect to the listener; the page the listener answered.
    static std::string follow(const std::string& authorize_address, std::uint16_t provider_port) {
        const std::string answer = test::http_exchange(
            provider_port, "GET " + authorize_address.substr(authorize_address.find('/', 8)) + " HTTP/1.1\r\n\r\n");
        const std::string location = header_value(answer.substr(0, answer.find("\r\n\r\n") + 2), "location");
        const std::string after_host = location.substr(location.find(':', 6) + 1);
        const auto port = static_cast<std::uint16_t>(std::stoi(after_host));
        return browser_get(port, after_host.substr(after_host.find('/')));
    }

    test::CapabilityHarness harness;
    // The provider is on loopback: no proxy of the environment may stand in between.
    test::EnvOverride without_http_proxy{"http_proxy", nullptr};
    test::EnvOverride without_all_proxy{"ALL_PROXY", nullptr};
    test::EnvOverride without_all_proxy_lower{"all_proxy", nullptr};
    FakeProvider provider;

private:
    // Guards the four members below that the opener and the test's thread share; the opener is not
    // called on the test's thread.
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::function<void(const std::string&)> m_browser;
    std::vector<std::string> m_opened;
    // Joined in the destructor, since destroying a thread that is still joinable ends the process.
    std::vector<std::thread> m_browsers;
};

// What a token request answered: the access token, or the failure text.
boost::asio::awaitable<core::Result<Json>> token_answer(host::BlockingRun blocking, std::string url) {
    // Goes straight to the token request, with no sign-in or stored session, so that the
    // endpoint's answer alone decides the result.
    auto requesting = host::oauth_token_request(std::move(blocking), std::move(url), {{"grant_type", "refresh_token"}});
    core::Result<core::TokenReply> reply = co_await std::move(requesting);
    if (!reply)
        co_return core::fail(reply.error());
    co_return Json(reply->access_token);
}

// The steps build on each other: the sign-in leaves an expired token, asking for it causes the
// refresh, the refreshed session is then looked for in the sealed file and after a reload, and it
// is cleared last.
TEST_F(OAuthSignIn, SignsInWithPkceAndRefreshesATokenThatRunsOutEarly) {
    const std::uint16_t redirect_port = test::port_free();
    // The code is "the+code" with its plus escaped. The token request below must carry
    // "the%2Bcode" again: without decoding it would read "the%252Bcode", and without encoding
    // "the+code", where a form reader takes the plus for a space.
    provider.redirect = [&](const std::string& query) {
        return decoded(query, "redirect_uri") + "?code=the%2Bcode&state=" + decoded(query, "state");
    };
    // 30 seconds is less than the minute the host takes off: the token counts as expired at once.
    provider.token_reply(200, R"({"access_token": "at-1", "refresh_token": "rt-1", "expires_in": 30})");
    // Names neither a refresh token nor a scope, so the ones from before have to be kept. An hour
    // of validity means the next question for the token needs no request.
    provider.token_reply(200, R"({"access_token": "at-2", "expires_in": 3600})");

    std::promise<std::vector<std::string>> pages;
    browser_set([&](const std::string& address) {
        std::vector<std::string> seen;
        // The browser's own request for a site icon, and a redirect that is not this sign-in's.
        seen.push_back(browser_get(redirect_port, "/favicon.ico"));
        // The state has the right form, 32 hex digits, and just the wrong value. The refusal must
        // not end the sign-in, as the real redirect comes after it.
        seen.push_back(browser_get(redirect_port, "/callback?code=stolen&state=0123456789abcdef0123456789abcdef"));
        seen.push_back(follow(address, provider.port()));
        pages.set_value(seen);
    });

    const Json granted = permissions(redirect_port, {{"pkce", false}});
    // The client id has an ideographic space before it and a plain one behind; both must be gone
    // from the address. In the scope list the number 5 is dropped and the texts are joined with a
    // space, giving "read write".
    const Json signed_in = call(CapabilityKind::OAuthAuthorize, "mail",
                                {{"clientId", "\u3000client-1 "}, {"scope", {"read", 5, "write"}}}, granted);
    EXPECT_EQ(signed_in, Json({{"authorized", true}, {"scope", "read write"}, {"available", true}}));

    const auto seen = pages.get_future().get();
    EXPECT_EQ(test::http_status(seen[0]), 404);
    EXPECT_EQ(answer_headline(seen[0]), "Nothing here.");
    EXPECT_EQ(test::http_status(seen[1]), 400);
    EXPECT_EQ(answer_headline(seen[1]), "That did not come from Corvanta.");
    EXPECT_EQ(test::http_status(seen[2]), 200);
    EXPECT_EQ(answer_headline(seen[2]), "Signed in.");

    // The provider's own pairs come first; PKCE goes out even though the manifest turned it off.
    const std::string address = opened(1);
    const std::string query = query_of(address);
    ASSERT_TRUE(address.starts_with(provider.address("/authorize?audience=api&response_type=code&client_id=client-1&"
                                                     "redirect_uri=http%3A%2F%2F127.0.0.1%3A")))
        << address;
    const std::string state = decoded(query, "state");
    // 32 hex digits are 16 bytes.
    EXPECT_EQ(state.size(), 32u);
    EXPECT_EQ(state.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(decoded(query, "scope"), "read write");
    EXPECT_EQ(decoded(query, "code_challenge_method"), "S256");

    const auto requests = provider.token_requests();
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(header_value(requests[0].head, "content-type"), "application/x-www-form-urlencoded");
    const std::string& exchange = requests[0].body;
    const std::string verifier = decoded(exchange, "code_verifier");
    // 43 characters are 32 bytes in unpadded base64url, and also the shortest verifier that PKCE
    // allows.
    EXPECT_EQ(verifier.size(), 43u);
    // Ties the two halves together: the challenge in the browser's address must be the hash of the
    // verifier that is sent later in the exchange.
    EXPECT_EQ(decoded(query, "code_challenge"), s256(verifier));
    EXPECT_TRUE(exchange.starts_with("grant_type=authorization_code&code=the%2Bcode&redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
                                     std::to_string(redirect_port) + "%2Fcallback&client_id=client-1&code_verifier="))
        << exchange;

    // The token ran out before it came: the refresh is made now, and its answer kept.
    EXPECT_EQ(call(CapabilityKind::OAuthToken, "mail", {}, granted), "at-2");
    const auto after_refresh = provider.token_requests();
    ASSERT_EQ(after_refresh.size(), 2u);
    EXPECT_EQ(after_refresh[1].body, "grant_type=refresh_token&refresh_token=rt-1&client_id=client-1");
    // Answered from the stored session this time; the count of requests stays at two.
    EXPECT_EQ(call(CapabilityKind::OAuthToken, "mail", {}, granted), "at-2");
    EXPECT_EQ(provider.token_requests().size(), 2u);

    // Kept sealed: the tokens are nowhere in the file, and the session survives a restart with the
    // old refresh token and scope.
    const auto sealed = test::file_text(harness.plugins() / "plugin-secrets.dat");
    ASSERT_TRUE(sealed);
    for (const char* token : {"at-1", "at-2", "rt-1"})
        EXPECT_EQ(sealed->find(token), std::string::npos) << token;
    harness.reload();
    // Read through the store as it is after the reload, so the values come from what was written
    // to disk.
    const Json session = host::oauth_tokens_read(*harness.context->store, "mail");
    EXPECT_EQ(session.value("refreshToken", ""), "rt-1");
    EXPECT_EQ(session.value("scope", ""), "read write");
    EXPECT_EQ(session.value("clientId", ""), "client-1");
    EXPECT_EQ(call(CapabilityKind::OAuthStatus, "mail", {}, granted),
              Json({{"authorized", true}, {"scope", "read write"}, {"available", true}}));

    EXPECT_EQ(call(CapabilityKind::OAuthClear, "mail", {}, granted), true);
    EXPECT_EQ(call(CapabilityKind::OAuthStatus, "mail", {}, granted),
              Json({{"authorized", false}, {"scope", ""}, {"available", true}}));
    // Having no session is answered with null and is not a failure.
    EXPECT_EQ(call(CapabilityKind::OAuthToken, "mail", {}, granted), nullptr);
}

TEST_F(OAuthSignIn, ACancelledSignInFailsAndFreesTheSlot) {
    const std::uint16_t redirect_port = test::port_free();
    // The provider sends an error and no code. Its name becomes the failure text, and neither a
    // token request nor a stored session may follow.
    provider.redirect = [&](const std::string& query) {
        return decoded(query, "redirect_uri") + "?error=access_denied&state=" + decoded(query, "state");
    };
    std::promise<std::string> page;
    browser_set([&](const std::string& address) { page.set_value(follow(address, provider.port())); });

    const Json granted = permissions(redirect_port);
    EXPECT_EQ(call(CapabilityKind::OAuthAuthorize, "mail", {{"clientId", "c"}}, granted),
              Json({{"failed", "oauth: access_denied"}}));
    EXPECT_EQ(answer_headline(page.get_future().get()), "Sign-in was cancelled.");
    EXPECT_TRUE(provider.token_requests().empty());
    EXPECT_EQ(host::oauth_tokens_read(*harness.context->store, "mail"), nullptr);

    // The slot is free again at once, and the port too.
    browser_set(nullptr);
    auto next = spawn(CapabilityKind::OAuthAuthorize, "mail", {{"clientId", "c"}}, granted);
    EXPECT_FALSE(opened(2).empty());
    // The address of the second sign-in, as the cancelled one was the first to be opened. That its
    // listener answers on the same port shows the port was released.
    browser_get(redirect_port, "/callback?state=" + decoded(query_of(opened(2)), "state"));
    ASSERT_EQ(next.wait_for(test::ceiling(20s)), std::future_status::ready);
    EXPECT_EQ(test::answer_of(*next.get()), Json({{"failed", "oauth: the redirect carried no code"}}));
}

TEST_F(OAuthSignIn, OneSignInAtATimeAndALateOneTakesOver) {
    const std::uint16_t first_port = test::port_free();
    const std::uint16_t second_port = test::port_free();
    // Taken before the first sign-in begins, so the 100 ms added to the hold below also have to
    // cover the time it needs to take the slot.
    const auto started = std::chrono::steady_clock::now();
    auto first = spawn(CapabilityKind::OAuthAuthorize, "mail", {{"clientId", "c"}}, permissions(first_port));
    // No browser is set, so the first sign-in stays waiting. Its address being opened shows that
    // it holds the slot before the next one tries.
    ASSERT_FALSE(opened(1).empty());

    // The refused call must not open an address either, or `opened(2)` below would name the wrong
    // sign-in.
    EXPECT_EQ(call(CapabilityKind::OAuthAuthorize, "calendar", {{"clientId", "c"}}, permissions(second_port)),
              Json({{"failed", "oauth: a sign-in is already in progress"}}));
    // A wait of zero just looks: the refused attempt has left the first one running.
    EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);

    std::this_thread::sleep_until(started + core::k_sign_in_hold + 100ms);
    auto second = spawn(CapabilityKind::OAuthAuthorize, "calendar", {{"clientId", "c"}}, permissions(second_port));
    ASSERT_EQ(first.wait_for(test::ceiling(20s)), std::future_status::ready);
    EXPECT_EQ(test::answer_of(*first.get()), Json({{"failed", "oauth: the sign-in was interrupted"}}));

    // The interrupted sign-in's end does not free its successor's slot.
    ASSERT_FALSE(opened(2).empty());
    EXPECT_EQ(call(CapabilityKind::OAuthAuthorize, "mail", {{"clientId", "c"}}, permissions(first_port)),
              Json({{"failed", "oauth: a sign-in is already in progress"}}));
    // Ends the second sign-in through its own listener with its own state; the error text "stop"
    // comes back behind "oauth: ".
    browser_get(second_port, "/callback?error=stop&state=" + decoded(query_of(opened(2)), "state"));
    ASSERT_EQ(second.wait_for(test::ceiling(20s)), std::future_status::ready);
    EXPECT_EQ(test::answer_of(*second.get()), Json({{"failed", "oauth: stop"}}));
}

TEST_F(OAuthSignIn, ASilentConnectionIsDroppedAndTheSignInGoesOn) {
    const std::uint16_t redirect_port = test::port_free();
    provider.redirect = [&](const std::string& query) {
        return decoded(query, "redirect_uri") + "?code=c0de&state=" + decoded(query, "state");
    };
    // The scope the provider names wins over the one asked for: "asked" goes out and "granted" is
    // reported.
    provider.token_reply(200, R"({"access_token": "at", "scope": "granted"})");
    test::Socket silent;
    std::promise<std::string> page;
    browser_set([&](const std::string& address) {
        // Connects before the real redirect is followed, so the listener has the silent connection
        // to deal with first.
        EXPECT_TRUE(silent.connect(redirect_port));
        page.set_value(follow(address, provider.port()));
    });

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(call(CapabilityKind::OAuthAuthorize, "mail", {{"clientId", "c"}, {"scope", "asked"}}, permissions(redirect_port)),
              Json({{"authorized", true}, {"scope", "granted"}, {"available", true}}));
    EXPECT_EQ(answer_headline(page.get_future().get()), "Signed in.");
    // Closed by the listener, unanswered, after about five seconds.
    EXPECT_EQ(silent.read_all(), "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, test::ceiling(15s));
}

// `holder` keeps listening for the whole test. The port has to be claimed before the browser is
// sent off, as the provider's redirect would otherwise reach another program; hence no address may
// have been opened.
TEST_F(OAuthSignIn, ThePortMustBeFree) {
    test::Socket holder;
    const std::uint16_t port = holder.listen_any();
    EXPECT_EQ(call(CapabilityKind::OAuthAuthorize, "mail", {{"clientId", "c"}}, permissions(port)),
              Json({{"failed", "oauth: something else is using port " + std::to_string(port) +
                                   ", which this sign-in has to use exactly"}}));
    EXPECT_EQ(opened_count(), 0u);
}

TEST_F(OAuthSignIn, AnExpiredSessionWithoutARefreshTokenIsForgotten) {
    const Json granted = permissions(test::port_free());
    // Written straight into the store, without a sign-in. An expiry of 1 is long past, and the
    // null refresh token leaves nothing to renew the session with.
    ASSERT_TRUE(host::oauth_tokens_write(*harness.context->store, "mail",
                                         {{"accessToken", "old"}, {"refreshToken", nullptr}, {"scope", "s"},
                                          {"expiresAt", 1}, {"clientId", "c"}}));
    EXPECT_EQ(call(CapabilityKind::OAuthToken, "mail", {}, granted),
              Json({{"failed", "oauth: the session expired and there is nothing to refresh it with — sign in again"}}));
    // Has to be asked after the token: it is the failed token call that forgets the session.
    EXPECT_EQ(call(CapabilityKind::OAuthStatus, "mail", {}, granted),
              Json({{"authorized", false}, {"scope", ""}, {"available", true}}));
    EXPECT_TRUE(provider.token_requests().empty());
}

TEST_F(OAuthSignIn, WithoutSealingNoSessionIsOfferedOrMade) {
    const Json granted = permissions(test::port_free());
    // The session is written while sealing still works, so that the status below has something it
    // must decline to offer.
    ASSERT_TRUE(host::oauth_tokens_write(*harness.context->store, "mail", {{"accessToken", "at"}, {"scope", "s"}}));
    std::filesystem::remove(harness.seal_key());
    // A directory in place of the key file can be neither read nor written as a file, even by
    // root, whom a change of permissions would not stop.
    std::filesystem::create_directory(harness.seal_key());

    EXPECT_EQ(call(CapabilityKind::OAuthStatus, "mail", {}, granted),
              Json({{"authorized", false}, {"scope", ""}, {"available", false}}));
    EXPECT_EQ(call(CapabilityKind::OAuthAuthorize, "mail", {{"clientId", "c"}}, granted),
              Json({{"failed", "oauth: this machine cannot keep a token, so signing in here would not stick"}}));
    EXPECT_EQ(call(CapabilityKind::OAuthClear, "mail", {}, granted),
              Json({{"failed", "this machine cannot store a secret securely, so Corvanta will not store it at all"}}));
}

TEST_F(OAuthSignIn, TokenEndpointFailuresAreTheAnswer) {
    struct Case {
        int status;
        std::string body;
        std::string expected;
    };
    // The description is preferred to the error code, and the status is used when there is
    // neither. The last body is one byte over the limit and consists of spaces, which are not JSON
    // either; the answer about its size shows that the limit is checked before parsing.
    const Case cases[] = {
        {400, R"({"error": "invalid_grant"})", "oauth: invalid_grant"},
        {400, R"({"error": "invalid_grant", "error_description": "the code was used"})", "oauth: the code was used"},
        {500, "{}", "oauth: HTTP 500"},
        {502, "<html>bad gateway</html>", "oauth: the token endpoint answered 502 with something that is not JSON"},
        {200, std::string(core::k_token_body_limit + 1, ' '), "oauth: the token endpoint answered with far too much"},
    };
    auto blocking = harness.context->blocking;
    for (const Case& c : cases) {
        // One reply is queued for one request, which keeps the cases in step: a second request in
        // the same round would get the 500 of the empty queue.
        provider.token_reply(c.status, c.body);
        const auto answer = harness.run([blocking, url = provider.address("/token")] { return token_answer(blocking, url); });
        EXPECT_EQ(test::answer_of(answer), Json({{"failed", c.expected}})) << c.status;
    }

    // Nothing listens on a port just found free, so the connection is refused and no HTTP answer
    // exists to report.
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::port_free()) + "/token";
    const auto unreachable = harness.run([blocking, closed] { return token_answer(blocking, closed); });
    EXPECT_EQ(test::answer_of(unreachable),
              Json({{"failed", "oauth: could not reach the token endpoint — could not connect"}}));
}

}  // namespace oauth_signin_test
}  // namespace
