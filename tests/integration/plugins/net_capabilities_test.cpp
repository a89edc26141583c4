// `fetch` and `relay` against HTTP servers on 127.0.0.1 that the tests own and that write their
// answers byte for byte, hostile ones included, and one TLS server with a certificate made here.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/base/ascii.hpp"
#include "core/plugins/net_rules.hpp"
#include "host/plugins/net_capabilities.hpp"
#include "tests/integration/loopback_http.hpp"
#include "tests/integration/test_support.hpp"

extern char** environ;

using namespace corvanta;
using core::Json;
namespace asio = boost::asio;

namespace {
namespace net_capabilities_test {

// Upper bound for waits that should end much sooner; it keeps a broken test from hanging.
const auto k_patience = test::ceiling(std::chrono::seconds(20));

using Seen = test::HttpSeen;
using Reply = test::HttpReply;
using test::LoopbackHttp;

// Holds a handler until the test lets it go.
class Gate {
public:
    // There is no way to close it again, so a handler that arrives after this call passes straight
    // through. All waiters are woken, since several connections may be held at once.
    void open() {
        {
            std::lock_guard guard(m_lock);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void wait() {
        std::unique_lock guard(m_lock);
        // The predicate covers both an early open and a spurious wakeup. The wait is bounded, so a
        // handler is released even when a failed assertion ends the test before open is called.
        m_changed.wait_for(guard, k_patience, [&] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Folds an answer and a refusal into one string, so a single comparison also catches a call that
// succeeded when it should have failed.
std::string text_of(const core::Result<Json>& answer) { return answer ? answer->dump() : answer.error(); }

// Turns a coroutine's result into a promise that another thread can wait on. The promise is shared
// because the coroutine goes on after the function that started it has returned.
asio::awaitable<void> settle(asio::awaitable<core::Result<Json>> work, std::shared_ptr<std::promise<std::string>> out) {
    auto result = co_await std::move(work);
    out->set_value(text_of(result));
}

std::string upper_hex(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A port nothing listens on: taken from the system and let go again.
std::string closed_port_url(std::string_view path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zero initialisation leaves the port at 0, which asks bind for any free one; getsockname then
    // writes the chosen number back into the same struct.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    // The socket was bound but never listened, and it is closed by now, so a connection here is
    // refused as long as no other process takes the port in between.
    return fmt::format("http://127.0.0.1:{}{}", ntohs(address.sin_port), path);
}

class NetCapabilities : public ::testing::Test {
protected:
    NetCapabilities() {
        context->executor = io.get_executor();
        // Blocking exchanges run on the pool's threads, which leaves the io_context free to go on
        // with other coroutines meanwhile.
        context->blocking = [this](std::function<void()> job) { asio::post(pool, std::move(job)); };
    }

    core::Result<Json> fetch(const Json& payload) {
        return test::await_now(host::fetch_capability(context, "p", payload, permissions));
    }
    core::Result<Json> relay(const Json& payload, std::string plugin = "p") {
        return test::await_now(host::relay_capability(context, std::move(plugin), payload, permissions));
    }
    // Only queues the relay: nothing happens until some thread runs the io_context. The future
    // yields the same text that text_of gives for a direct call.
    std::future<std::string> relay_started(const Json& payload, std::string plugin) {
        auto out = std::make_shared<std::promise<std::string>>();
        auto future = out->get_future();
        asio::co_spawn(io, settle(host::relay_capability(context, std::move(plugin), payload, permissions), out),
                       asio::detached);
        return future;
    }
    bool relays_idle() {
        // The set is shared with relays that may be running on another thread, so it is read under
        // the context's own lock.
        std::lock_guard guard(context->relay_lock);
        return context->relays_running.empty();
    }

    // Members are destroyed in reverse order, so the pool goes last, after the context whose
    // blocking hook posts to it and the io_context whose executor the context holds.
    asio::thread_pool pool{4};
    asio::io_context io;
    std::shared_ptr<host::CapabilityContext> context = std::make_shared<host::CapabilityContext>();
    // An exact host: the tests rely on localhost and sub.127.0.0.1 both being outside it.
    Json permissions = {{"net", {"127.0.0.1"}}};
};

// The length is given because the bytes include zeros: read as a C string it would end after the
// eighth byte instead of the twenty-third.
const std::string k_png("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR-pixels", 23);


// Three requests show which options are honoured and which are dropped without an error. The
// method is sent in upper case and may be an unusual one such as PURGE, while values of the wrong
// type are left out.
TEST_F(NetCapabilities, FetchSendsWhatThePluginAsked) {
    LoopbackHttp server([](const Seen&, Reply& reply) { reply.send(test::http_answer("200 OK", "fine")); });
    ASSERT_TRUE(fetch({{"url", server.url("/a?q=1")},
                       {"options",
                        {{"method", "delete"},
                         {"headers", {{"x-a", "1"}, {"x-n", 5}, {"x-high", "caf\xc3\xa9"}, {"x-empty", ""}}},
                         {"body", "payload"}}}}));
    // Options that are a plain string instead of an object count as none, so this is an ordinary
    // GET.
    ASSERT_TRUE(fetch({{"url", server.url("/b")}, {"options", "POST"}}));
    // A body that is not a string is dropped, so the request carries neither body nor content
    // length.
    ASSERT_TRUE(fetch({{"url", server.url("/c")}, {"options", {{"body", 5}, {"method", "PURGE"}}}}));

    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method, "DELETE");
    EXPECT_EQ(seen[0].target, "/a?q=1");
    EXPECT_EQ(seen[0].header("x-a"), "1");
    EXPECT_EQ(seen[0].header("x-high"), "caf\xc3\xa9");
    // An empty value is still sent as a header, unlike the numeric x-n, which is absent
    // altogether.
    EXPECT_EQ(seen[0].header("x-empty"), "");
    EXPECT_FALSE(seen[0].header("x-n"));
    EXPECT_EQ(seen[0].body, "payload");
    // Nothing is added on the plugin's behalf: no guessed content type for the body, and no Expect
    // header that would wait for the server's go-ahead.
    EXPECT_FALSE(seen[0].header("content-type"));
    EXPECT_FALSE(seen[0].header("expect"));

    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].body, "");
    EXPECT_FALSE(seen[1].header("content-length"));
    EXPECT_EQ(seen[2].method, "PURGE");
    EXPECT_FALSE(seen[2].header("content-length"));
}

// An error status is still an answer, with ok set to false. Header names come back in lower case,
// and a repeated name keeps its first position but its last value.
TEST_F(NetCapabilities, FetchAnswersTheResponseAsItCame) {
    LoopbackHttp server([](const Seen&, Reply& reply) {
        reply.send(test::http_answer("500 Internal Server Error", "bad \xff\xfe news",
                          "Set-Cookie: a=1\r\nX-High: caf\xc3\xa9\r\nX-Mixed-Case: v\r\nSet-Cookie: b=2\r\n"));
    });
    auto answered = fetch({{"url", server.url("/")}});
    ASSERT_TRUE(answered) << answered.error();
    // X-High is missing because its value is not ASCII. Each of the two invalid body bytes becomes
    // one U+FFFD, so the body text grows to 15 bytes while content-length keeps the 11 that were
    // sent: 4 + 2 + 5.
    EXPECT_EQ(answered->dump(), R"({"status":500,"ok":false,"headers":{"set-cookie":"b=2","x-mixed-case":"v",)"
                                R"("content-length":"11","connection":"close"},"body":"bad )"
                                "\xef\xbf\xbd\xef\xbf\xbd"
                                R"( news"})");
}

TEST_F(NetCapabilities, FetchBodyLimit) {
    const std::size_t limit = core::k_fetch_body_limit;
    // A null text means the fetch must succeed with the whole body; otherwise it is the exact
    // error expected.
    struct Case {
        std::size_t size;
        bool stated;  // with a content length, or ended by closing
        const char* text;
    };
    // Both sides of the limit, each with and without a stated length: exactly the limit passes,
    // and one byte more fails whichever way the body ends.
    const Case cases[] = {
        {limit, true, nullptr},
        {limit, false, nullptr},
        {limit + 1, true, "fetch: the response is too large"},
        {limit + 1, false, "fetch: the response is too large"},
    };
    for (const Case& c : cases) {
        LoopbackHttp server([&](const Seen&, Reply& reply) {
            const std::string body(c.size, 'x');
            if (c.stated)
                reply.send(test::http_answer("200 OK", body));
            else
                reply.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
        });
        auto answered = fetch({{"url", server.url("/")}});
        if (c.text) {
            EXPECT_EQ(text_of(answered), c.text) << c.size << " " << c.stated;
        } else {
            ASSERT_TRUE(answered) << answered.error();
            // Takes the string by reference, to measure a large body without copying it.
            EXPECT_EQ((*answered)["body"].get_ref<const std::string&>().size(), limit);
        }
    }
}

TEST_F(NetCapabilities, HostileServersGetTheirTexts) {
    const std::string pad = "X-Pad: " + std::string(1000, 'a') + "\r\n";
    const std::string chunk(65536, 'z');
    // Each case pairs a handler with the text the plugin sees. Endless or oversized headers and
    // malformed answers count as a failed request, while an endless body counts as too large. The
    // handlers refer to pad and chunk, which therefore have to outlive the loop.
    const std::pair<LoopbackHttp::Handler, std::string> cases[] = {
        {[&](const Seen&, Reply& reply) {
             reply.send("HTTP/1.1 200 OK\r\n");
             reply.send_forever(pad);
         },
         "fetch: the request failed"},
        {[&](const Seen&, Reply& reply) {
             reply.send("HTTP/1.1 200 OK\r\nX-Long: " + std::string(300000, 'b') + "\r\n\r\n");
         },
         "fetch: the request failed"},
        {[&](const Seen&, Reply& reply) {
             reply.send("HTTP/1.1 200 OK\r\n\r\n");
             reply.send_forever(chunk);
         },
         "fetch: the response is too large"},
        {[&](const Seen&, Reply& reply) {
             reply.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
             // The chunk size is hexadecimal: 10000 is 65536, the length of chunk. Every frame is
             // well formed, so it is the running total that stops the transfer.
             reply.send_forever("10000\r\n" + chunk + "\r\n");
         },
         "fetch: the response is too large"},
        {[](const Seen&, Reply&) {}, "fetch: the request failed"},  // closed without a word
        {[](const Seen&, Reply& reply) { reply.send("not http at all\r\n\r\n"); }, "fetch: the request failed"},
    };
    for (const auto& [handler, text] : cases) {
        LoopbackHttp server(handler);
        EXPECT_EQ(text_of(fetch({{"url", server.url("/")}})), text);
        // One request per case: a failure is not answered by trying again.
        EXPECT_EQ(server.seen().size(), 1u);
    }
    EXPECT_EQ(text_of(fetch({{"url", closed_port_url("/")}})), "fetch: could not connect");
}

TEST_F(NetCapabilities, SlowAnswersTimeOut) {
    // Declared before the server, so it still exists while a handler waits on it during the
    // server's teardown.
    Gate done;
    LoopbackHttp server([&](const Seen& seen, Reply& reply) {
        if (seen.target == "/silent")
            return done.wait();
        reply.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        // One byte every 20 ms, for at most 1000 rounds or about 20 seconds, far short of the
        // stated 100000 bytes. The loop ends early once send reports that the client has gone.
        for (int i = 0; i < 1000 && reply.send("x");)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the server's own pace
    });
    for (const char* path : {"/silent", "/drip"}) {
        // Built by hand and given to the exchange directly, so that the timeout can be set to 400
        // ms. It covers the whole exchange: in /drip the bytes keep coming, at most some twenty in
        // that time, and do not extend it.
        host::HttpRequest request = host::http_request_build({}, "GET", server.url(path));
        request.timeout = std::chrono::milliseconds(400);
        auto outcome = test::await_now(host::http_exchange(context->blocking, request, {}));
        auto* failure = std::get_if<host::HttpFailure>(&outcome);
        ASSERT_TRUE(failure) << path;
        EXPECT_EQ(host::request_error_text(*failure), "the request timed out") << path;
    }
    // Lets the /silent handler return now instead of waiting out its own limit.
    done.open();
}

TEST_F(NetCapabilities, RefusedHeadersSendNothing) {
    LoopbackHttp server([](const Seen&, Reply& reply) { reply.send(test::http_answer("200 OK", "")); });
    // A line break in a value, a space in a name, a zero byte in a value and an empty name. The
    // explicit length 4 keeps the zero byte in the string.
    for (const Json& headers : {Json{{"x-a", "line\nbreak"}}, Json{{"bad name", "v"}}, Json{{"x-a", std::string("nul\0", 4)}},
                                Json{{"", "v"}}})
        EXPECT_EQ(text_of(fetch({{"url", server.url("/")}, {"options", {{"headers", headers}}}})),
                  "fetch: the request failed")
            << headers.dump();
    // An address that reads differently to the client than to the host check goes nowhere.
    permissions = {{"net", {"localhost"}}};
    // The string continues the server's address with a zero byte and @localhost/, 12 bytes in all.
    // Read whole, everything before the @ is user information and the host is localhost, which is
    // permitted here; read up to the zero byte, it is the loopback server.
    EXPECT_EQ(text_of(fetch({{"url", server.url(std::string("\0@localhost/", 12))}})), "fetch: the request failed");
    EXPECT_TRUE(server.seen().empty());
}

// Each path exercises one redirect rule, and the position of a request in the server's record
// tells which hop it was. The first Location is relative and resolves against /start, giving
// /next?x=1.
TEST_F(NetCapabilities, RedirectsAreFollowedHopByHop) {
    LoopbackHttp server([](const Seen& seen, Reply& reply) {
        if (seen.target == "/start")
            reply.send(test::http_answer("302 Found", "", "Location: next?x=1\r\n"));
        else if (seen.target == "/see-other")
            reply.send(test::http_answer("303 See Other", "", "Location: /arrive\r\n"));
        else if (seen.target == "/temporary")
            reply.send(test::http_answer("307 Temporary Redirect", "", "Location: /arrive\r\n"));
        else if (seen.target == "/loop")
            reply.send(test::http_answer("302 Found", "", "Location: /loop\r\n"));
        else if (seen.target == "/nowhere")
            reply.send(test::http_answer("301 Moved Permanently", "moved"));
        else
            reply.send(test::http_answer("200 OK", "arrived " + seen.target));
    });
    const Json auth = {{"authorization", "Bearer t"}};
    EXPECT_EQ((*fetch({{"url", server.url("/start")}, {"options", {{"headers", auth}}}}))["body"], "arrived /next?x=1");
    EXPECT_EQ((*fetch({{"url", server.url("/see-other")}, {"options", {{"method", "POST"}, {"body", "form"}}}}))["body"],
              "arrived /arrive");
    EXPECT_EQ((*fetch({{"url", server.url("/temporary")}, {"options", {{"method", "POST"}, {"body", "form"}}}}))["body"],
              "arrived /arrive");
    // A redirect without an address is the answer.
    EXPECT_EQ(text_of(fetch({{"url", server.url("/nowhere")}})),
              R"({"status":301,"ok":false,"headers":{"content-length":"5","connection":"close"},"body":"moved"})");

    auto seen = server.seen();
    // Two requests each for /start, /see-other and /temporary, and one for /nowhere. The odd
    // positions 1, 3 and 5 are therefore the second hops.
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[1].header("authorization"), "Bearer t");  // the same origin keeps it
    // A 303 turns the POST into a GET without a body, whereas the 307 checked below repeats both
    // method and body.
    EXPECT_EQ(seen[3].method, "GET");
    EXPECT_EQ(seen[3].body, "");
    EXPECT_EQ(seen[5].method, "POST");
    EXPECT_EQ(seen[5].body, "form");

    EXPECT_EQ(text_of(fetch({{"url", server.url("/loop")}})), "fetch: the request failed");
    // The seven from before, the first request for /loop, and one for each permitted hop; the hop
    // after that is refused without being sent.
    EXPECT_EQ(server.seen().size(), 7u + 1 + core::k_redirect_hops);
}

TEST_F(NetCapabilities, ARedirectOutsideTheManifestIsNeverRequested) {
    LoopbackHttp elsewhere([](const Seen&, Reply& reply) { reply.send(test::http_answer("200 OK", "taken")); });
    // Every target is checked again as if the plugin had asked for it. The host is compared by
    // name, so localhost fails although it reaches the same machine. Plain http is accepted for
    // loopback only: the third address inherits http from the first hop, and its host merely
    // begins with 127.0.0.1.
    const std::pair<std::string, std::string> cases[] = {
        {elsewhere.url("/x", "localhost"), "fetch: localhost is not in this plugin's manifest"},
        {"http://example.com/x", "fetch: only https URLs may be fetched"},
        {"//127.0.0.1.example/x", "fetch: only https URLs may be fetched"},
        {"https://sub.127.0.0.1/x", "fetch: sub.127.0.0.1 is not in this plugin's manifest"},
    };
    for (const auto& [location, text] : cases) {
        LoopbackHttp server([&](const Seen&, Reply& reply) {
            reply.send(test::http_answer("302 Found", "", "Location: " + location + "\r\n"));
        });
        EXPECT_EQ(text_of(fetch({{"url", server.url("/")}})), text) << location;
    }
    EXPECT_TRUE(elsewhere.seen().empty());
}

TEST_F(NetCapabilities, CredentialsDoNotFollowAHopToAnotherOrigin) {
    LoopbackHttp other([](const Seen&, Reply& reply) { reply.send(test::http_answer("200 OK", "other")); });
    LoopbackHttp server([&](const Seen&, Reply& reply) {
        reply.send(test::http_answer("307 Temporary Redirect", "", "Location: " + other.url("/in") + "\r\n"));
    });
    auto answered = fetch({{"url", server.url("/")},
                           {"options", {{"headers", {{"Authorization", "Bearer t"}, {"Cookie", "c=1"}, {"x-keep", "1"}}}}}});
    ASSERT_TRUE(answered) << answered.error();
    const auto hops = other.seen();
    ASSERT_EQ(hops.size(), 1u);
    const Seen& hop = hops[0];
    EXPECT_FALSE(hop.header("authorization"));
    EXPECT_FALSE(hop.header("cookie"));
    EXPECT_EQ(hop.header("x-keep"), "1");
}

// Makes a throwaway certificate with the openssl tool, serves one file over TLS with it, and
// fetches that file twice: first with the certificate as the trusted authority, then without.
TEST_F(NetCapabilities, TlsWithTheCertificateItIsGiven) {
    test::TempFolder folder;
    // Starts a program inside the temporary folder and returns its process id, which the caller
    // has to wait for. When out_fd is given it receives the reading end of a pipe on the child's
    // standard output, and the caller closes it.
    const auto run = [&](std::vector<std::string> args, int* out_fd) {
        std::vector<char*> argv;
        // The pointers lead into args, the lambda's own copy, which lives until the spawn is done;
        // the list must end with a null.
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.path().c_str());
        int pipe_fds[2] = {-1, -1};
        if (out_fd) {
            // Close-on-exec keeps the original descriptors out of the child; the copy that dup2
            // makes as descriptor 1 does not inherit that flag and stays open.
            EXPECT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
            posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
        }
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's copy of the writing end closed, a read reports the end of the stream
        // once the child exits, instead of blocking.
        if (out_fd) {
            ::close(pipe_fds[1]);
            *out_fd = pipe_fds[0];
        }
        return pid;
    };
    int status = 0;
    // The address is entered as an IP alternative name because the URL uses the number, and the
    // client checks the certificate against it.
    const pid_t made = run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out",
                            "cert.pem", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                           nullptr);
    // The server reads both files at startup, so the tool has to be finished first.
    ASSERT_EQ(::waitpid(made, &status, 0), made);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    test::file_write(folder / "hello.txt", "hello over tls");

    int out = -1;
    // Port 0 lets the system choose, so the real number has to be read from what the server
    // prints. With -WWW it serves files from its working directory, here the temporary folder.
    const pid_t server =
        run({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", "cert.pem", "-key", "key.pem", "-WWW"}, &out);
    std::string printed;
    std::size_t at = std::string::npos;
    // Waits for the line's end as well as its start: a read may stop in the middle of the number,
    // and a shortened port would look valid. A silent period of ten seconds or a closed pipe ends
    // the loop.
    while ((at = printed.find("ACCEPT 127.0.0.1:")) == std::string::npos || printed.find('\n', at) == std::string::npos) {
        pollfd ready{out, POLLIN, 0};
        char buffer[512];
        ssize_t read = 0;
        if (::poll(&ready, 1, 10000) <= 0 || (read = ::read(out, buffer, sizeof buffer)) <= 0)
            break;
        printed.append(buffer, static_cast<std::size_t>(read));
    }
    ASSERT_NE(at, std::string::npos) << printed;
    const std::string port = printed.substr(at + 17, printed.find('\n', at) - at - 17);
    const std::string url = "https://127.0.0.1:" + port + "/hello.txt";

    context->http.ca_file = (folder / "cert.pem").string();
    auto answered = fetch({{"url", url}});
    context->http.ca_file.clear();
    // Both fetches run before the server is stopped, and the checks come after that, so a failing
    // check on either answer does not leave the process behind.
    auto untrusted = fetch({{"url", url}});
    ::kill(server, SIGTERM);
    ::waitpid(server, &status, 0);
    ::close(out);

    ASSERT_TRUE(answered) << answered.error();
    EXPECT_EQ((*answered)["status"], 200);
    EXPECT_EQ((*answered)["body"], "hello over tls");
    // A certificate that is not trusted reads to the plugin like a failed connection.
    EXPECT_EQ(text_of(untrusted), "fetch: could not connect");
}

// The source is fetched with its own headers, and its bytes become the body of the upload. The
// plugin receives the destination's answer, extended with the size and digest of what was carried.
TEST_F(NetCapabilities, RelayCarriesTheSourceToTheDestination) {
    LoopbackHttp source([](const Seen&, Reply& reply) { reply.send(test::http_answer("200 OK", k_png)); });
    LoopbackHttp destination([](const Seen&, Reply& reply) { reply.send(test::http_answer("201 Created", "stored", "X-Id: 7\r\n")); });
    auto answered = relay({{"from", {{"url", source.url("/pic.png")}, {"headers", {{"x-token", "s"}, {"x-n", 1}}}}},
                           {"to",
                            {{"url", destination.url("/up")},
                             {"method", "put"},
                             {"headers", {{"Content-Type", "text/plain"}, {"x-key", "k"}}}}},
                           {"contentType", "image/png"}});
    ASSERT_TRUE(answered) << answered.error();
    // Comparing the dumps fixes the order of the fields as well as their values.
    EXPECT_EQ(answered->dump(),
              Json({{"status", 201},
                    {"ok", true},
                    {"headers", {{"x-id", "7"}, {"content-length", "6"}, {"connection", "close"}}},
                    {"body", "stored"},
                    {"bytes", k_png.size()},
                    {"sha256", core::sha256_hex(k_png)}})
                  .dump());
    ASSERT_EQ(source.seen().size(), 1u);
    EXPECT_EQ(source.seen()[0].method, "GET");
    EXPECT_EQ(source.seen()[0].header("x-token"), "s");
    EXPECT_FALSE(source.seen()[0].header("x-n"));
    const auto uploads = destination.seen();
    ASSERT_EQ(uploads.size(), 1u);
    const Seen& upload = uploads[0];
    EXPECT_EQ(upload.method, "PUT");
    // The payload's contentType replaces the Content-Type among the destination's headers; a count
    // of one shows that the two are not both sent.
    EXPECT_EQ(upload.header_count("content-type"), 1u);
    EXPECT_EQ(upload.header("content-type"), "image/png");
    EXPECT_EQ(upload.header("x-key"), "k");
    EXPECT_EQ(upload.body, k_png);
    EXPECT_TRUE(relays_idle());
}

TEST_F(NetCapabilities, RelayMultipartBodyArrivesByteForByte) {
    LoopbackHttp source([](const Seen&, Reply& reply) { reply.send(test::http_answer("200 OK", k_png)); });
    LoopbackHttp destination([](const Seen&, Reply& reply) { reply.send(test::http_answer("200 OK", "ok")); });
    // The field whose value is "@from" becomes the file part, with the payload's content type and
    // file name; the other field is sent as plain text. The plugin's own content-type has to give
    // way, since the receiver needs the boundary.
    const Json payload = {{"from", {{"url", source.url("/pic")}}},
                          {"to",
                           {{"url", destination.url("/form")},
                            {"multipart", {{"file", "@from"}, {"caption", "hi"}}},
                            {"headers", {{"content-type", "text/plain"}}}}},
                          {"contentType", "image/png"},
                          {"filename", "cat.png"}};
    // The same payload goes out twice, so that the two boundaries can be compared at the end.
    ASSERT_TRUE(relay(payload));
    ASSERT_TRUE(relay(payload));

    std::vector<std::string> boundaries;
    for (const Seen& upload : destination.seen()) {
        EXPECT_EQ(upload.method, "POST");
        const std::string type = upload.header("content-type").value_or("");
        const std::string prefix = "multipart/form-data; boundary=corvanta";
        ASSERT_TRUE(type.starts_with(prefix)) << type;
        // The prefix ends in the eight letters that also begin the boundary; stepping back 8 keeps
        // them. What follows has to be 32 hexadecimal digits, 40 characters in all.
        const std::string boundary = type.substr(prefix.size() - 8);
        ASSERT_EQ(boundary.size(), 8u + 32u);
        EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef", 8), std::string::npos);
        const std::string expected = "--" + boundary +
                                     "\r\n"
                                     "Content-Disposition: form-data; name=\"file\"; filename=\"cat.png\"\r\n"
                                     "Content-Type: image/png\r\n"
                                     "\r\n" +
                                     k_png +
                                     "\r\n"
                                     "--" +
                                     boundary +
                                     "\r\n"
                                     "Content-Disposition: form-data; name=\"caption\"\r\n"
                                     "\r\n"
                                     "hi\r\n"
                                     "--" +
                                     boundary + "--\r\n";
        EXPECT_EQ(upload.body, expected);
        boundaries.push_back(boundary);
    }
    ASSERT_EQ(boundaries.size(), 2u);
    EXPECT_NE(boundaries[0], boundaries[1]);
}

TEST_F(NetCapabilities, RelaySourceRefusals) {
    // The limit is 20 * 1024 * 1024 = 20971520 bytes, so the figures ending in 521 below are one
    // byte over it.
    const std::size_t limit = core::k_relay_source_limit;
    Gate finished;
    LoopbackHttp source([&](const Seen& seen, Reply& reply) {
        if (seen.target == "/missing") {
            // The body of a refused status is never read: this one does not end.
            reply.send("HTTP/1.1 404 Not Found\r\n\r\n");
            reply.send_forever(std::string(65536, 'n'));
        } else if (seen.target == "/announced") {
            // Refused on its stated length alone; not one byte of the body comes.
            reply.send("HTTP/1.1 200 OK\r\nContent-Length: 20971521\r\n\r\n");
            finished.wait();
        } else if (seen.target == "/empty") {
            reply.send(test::http_answer("200 OK", ""));
        } else if (seen.target == "/exact") {
            reply.send(test::http_answer("200 OK", std::string(limit, 'e')));
        } else if (seen.target == "/over") {
            reply.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(limit + 1, 'o'));
        } else if (seen.target == "/away") {
            reply.send(test::http_answer("302 Found", "", "Location: http://localhost:1/x\r\n"));
        }
    });
    LoopbackHttp destination([](const Seen&, Reply& reply) { reply.send(test::http_answer("200 OK", "ok")); });
    // The extra fields overwrite whole top-level entries: passing a new "from" replaces the source
    // address, and the path given is then unused.
    const auto from = [&](const std::string& path, Json extra = Json::object()) {
        Json payload = {{"from", {{"url", source.url(path)}}}, {"to", {{"url", destination.url("/")}}},
                        {"contentType", "text/plain"}};
        payload.update(extra);
        return payload;
    };
    EXPECT_EQ(text_of(relay(from("/missing"))), "relay: the source answered 404");
    EXPECT_EQ(text_of(relay(from("/announced"))), "relay: the source is 20971521 bytes, over the 20971520 limit");
    // Opened only after the refusal has been checked: the handler was still holding back the body,
    // so the answer cannot have depended on it.
    finished.open();
    EXPECT_EQ(text_of(relay(from("/empty"))), "relay: the source answered with nothing");
    // No length was stated here, so the size in the message comes from counting the bytes that
    // arrived.
    EXPECT_EQ(text_of(relay(from("/over"))), "relay: the source is 20971521 bytes, over the 20971520 limit");
    EXPECT_EQ(text_of(relay(from("/away"))), "relay: localhost is not in this plugin's manifest");
    // Exactly the limit is accepted. The matching digest then ends the relay before an upload,
    // which keeps the destination's record empty for the check below.
    EXPECT_EQ(text_of(relay(from("/exact", {{"skipIfSha256", core::sha256_hex(std::string(limit, 'e'))}}))),
              R"({"ok":true,"skipped":true,"bytes":20971520,"sha256":")" + core::sha256_hex(std::string(limit, 'e')) +
                  "\"}");
    EXPECT_EQ(text_of(relay(from("/empty", {{"from", {{"url", closed_port_url("/")}}}}))),
              "relay: the source did not answer: could not connect");
    // Every refusal came before the destination was contacted, and each one gave up its place
    // among the running relays.
    EXPECT_TRUE(destination.seen().empty());
    EXPECT_TRUE(relays_idle());
}

TEST_F(NetCapabilities, RelayDestinationRefusals) {
    LoopbackHttp source([](const Seen&, Reply& reply) { reply.send(test::http_answer("200 OK", "bytes")); });
    LoopbackHttp destination([](const Seen& seen, Reply& reply) {
        if (seen.target == "/flood")
            reply.send(test::http_answer("200 OK", std::string(core::k_fetch_body_limit + 1, 'f')));
        else
            reply.send(test::http_answer("500 Internal Server Error", "no"));
    });
    const auto to = [&](const std::string& url) {
        return Json{{"from", {{"url", source.url("/")}}}, {"to", {{"url", url}}}, {"contentType", "text/plain"}};
    };
    EXPECT_EQ(text_of(relay(to(destination.url("/flood")))), "relay: the destination answered with far too much");
    EXPECT_EQ(text_of(relay(to(closed_port_url("/")))), "relay: the destination did not answer: could not connect");
    // A refusal by the destination is passed on as an answer with its status. The 5 counts the
    // source's "bytes", not the two characters of the reply.
    auto failed = relay(to(destination.url("/fail")));
    ASSERT_TRUE(failed) << failed.error();
    EXPECT_EQ((*failed)["status"], 500);
    EXPECT_EQ((*failed)["ok"], false);
    EXPECT_EQ((*failed)["bytes"], 5);
    EXPECT_TRUE(relays_idle());
}

// The digest is compared without regard to case, and the answer carries the computed one in lower
// case. The source is still read in full, because its digest is not known before that.
TEST_F(NetCapabilities, SkipIfSha256InUpperCaseUploadsNothing) {
    LoopbackHttp source([](const Seen&, Reply& reply) { reply.send(test::http_answer("200 OK", k_png)); });
    LoopbackHttp destination([](const Seen&, Reply& reply) { reply.send(test::http_answer("200 OK", "ok")); });
    const std::string digest = core::sha256_hex(k_png);
    auto answered = relay({{"from", {{"url", source.url("/")}}},
                           {"to", {{"url", destination.url("/")}, {"method", "GET"}}},
                           {"contentType", "image/png"},
                           {"skipIfSha256", upper_hex(digest)}});
    ASSERT_TRUE(answered) << answered.error();
    EXPECT_EQ(answered->dump(), Json({{"ok", true}, {"skipped", true}, {"bytes", k_png.size()}, {"sha256", digest}}).dump());
    EXPECT_TRUE(destination.seen().empty());
}

// Holds one plugin's relay open at its source and starts others around it, so the order of steps
// matters: the second must start while the first is certain to be in flight.
TEST_F(NetCapabilities, OneRelayAtATimePerPlugin) {
    Gate release;
    LoopbackHttp source([&](const Seen& seen, Reply& reply) {
        if (seen.target == "/held")
            release.wait();
        reply.send(test::http_answer("200 OK", "source bytes"));
    });
    LoopbackHttp destination([](const Seen&, Reply& reply) { reply.send(test::http_answer("200 OK", "ok")); });
    const auto payload = [&](const char* path) {
        return Json{{"from", {{"url", source.url(path)}}},
                    {"to", {{"url", destination.url("/")}}},
                    {"contentType", "text/plain"}};
    };
    // Without this guard run would return as soon as the io_context had nothing to do, and relays
    // started later would never proceed.
    auto work = asio::make_work_guard(io);
    std::thread runner([&] { io.run(); });

    auto first = relay_started(payload("/held"), "p");
    // The request has reached the source, so the first relay already holds its place. Without this
    // wait the second could get there first.
    ASSERT_TRUE(source.wait_seen(1));
    auto second = relay_started(payload("/quick"), "p");
    // Each future is waited on with a limit before get, so a relay that never ends fails the test
    // instead of blocking it.
    ASSERT_EQ(second.wait_for(k_patience), std::future_status::ready);
    EXPECT_EQ(second.get(), "relay: this plugin already has one in flight");
    // Another plugin's relay runs beside it.
    auto other = relay_started(payload("/quick"), "q");
    ASSERT_EQ(other.wait_for(k_patience), std::future_status::ready);
    EXPECT_NE(other.get().find("\"ok\":true"), std::string::npos);

    release.open();
    ASSERT_EQ(first.wait_for(k_patience), std::future_status::ready);
    EXPECT_NE(first.get().find("\"ok\":true"), std::string::npos);
    // A relay that failed frees its place as well.
    Json refused = payload("/quick");
    // An empty content type is refused, which provides a relay of the same plugin that ends in an
    // error.
    refused["contentType"] = "";
    auto failing = relay_started(refused, "p");
    ASSERT_EQ(failing.wait_for(k_patience), std::future_status::ready);
    EXPECT_EQ(failing.get(), "relay: contentType is required — say what the bytes are");
    auto again = relay_started(payload("/quick"), "p");
    ASSERT_EQ(again.wait_for(k_patience), std::future_status::ready);
    EXPECT_NE(again.get().find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(relays_idle());
    // Lets run return once the remaining work is done; otherwise the join would wait forever.
    work.reset();
    runner.join();
}

}  // namespace net_capabilities_test
}  // namespace
