// The bridge over real Unix sockets: the dashboard's server with a stand-in handler, the tool
// server's client, and raw clients and servers that misbehave.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "core/mcp/bridge_wire.hpp"
#include "host/base/answer_wait.hpp"
#include "host/mcp/bridge_client.hpp"
#include "host/mcp/bridge_server.hpp"
#include "tests/integration/test_support.hpp"

namespace {
namespace bridge_test {

namespace asio = boost::asio;
using corvanta::core::BridgeCall;
using corvanta::core::Json;
using corvanta::host::BridgeServer;
namespace host = corvanta::host;
namespace test = corvanta::test;
using namespace std::chrono_literals;

// An asynchronous runtime with two workers, like a small dashboard's.
class Runtime {
public:
    // The guard counts as outstanding work, so run() does not return while the runtime is idle. It
    // is built from m_io, which is therefore declared first.
    Runtime() : m_guard(asio::make_work_guard(m_io)) {
        for (int i = 0; i < 2; ++i)
            m_threads.emplace_back([this] { m_io.run(); });
    }
    ~Runtime() {
        m_guard.reset();
        // stop() gives up what is still pending instead of waiting for it. The joins come before
        // the members go, as the workers are still inside m_io.run().
        m_io.stop();
        for (auto& thread : m_threads)
            thread.join();
    }
    asio::io_context& io() { return m_io; }

private:
    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_guard;
    std::vector<std::thread> m_threads;
};

// "echo" answers its parameters, "slow" after 300 ms from another thread, anything else never.
host::BridgeHandler stand_in_handler(std::atomic<int>& calls) {
    // The counter is held by reference and must outlive the server using this handler. It goes up
    // for every verb, also for those never answered, so a count of 0 proves that no request got
    // this far.
    return [&calls](std::string verb, Json params, host::BridgeAnswer answer) {
        ++calls;
        if (verb == "echo") {
            answer(Json{{"ok", true}, {"data", params}, {"error", nullptr}});
        } else if (verb == "slow") {
            // The wait happens on a thread of its own, so that neither of the two runtime workers
            // is blocked for 300 ms.
            std::thread([answer = std::move(answer)] {
                std::this_thread::sleep_for(300ms);
                answer(Json{{"ok", true}, {"data", "slow"}, {"error", nullptr}});
            }).detach();
        }
    };
}

// One exchange of the tool server's client, run to its end on a runtime of its own.
corvanta::core::Result<Json> exchange(const BridgeCall& call, const std::filesystem::path& file) {
    asio::io_context io(1);
    std::optional<corvanta::core::Result<Json>> outcome;
    host::bridge_call(io.get_executor(), call, file, [&outcome](corvanta::core::Result<Json> got) { outcome = std::move(got); });
    // Returns once the exchange has no work left. That makes it fine for the callback to refer to
    // the local outcome, and an outcome still empty means the callback was never called.
    io.run();
    return outcome ? std::move(*outcome) : corvanta::core::fail("the exchange never finished");
}

// Returns the connected descriptor, which the caller closes, or -1 if the connection was refused.
int raw_connect(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most one byte less than the field into a zeroed struct keeps the final zero.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Gives up quietly when the peer has closed, as several tests offer more than the server will
// take. MSG_NOSIGNAL turns a closed peer into an error; without it SIGPIPE would end the test
// program.
void raw_send(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        // send may take just a part, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Everything the peer sends until it closes or `limit` passes; `closed` says which.
std::string raw_read(int fd, std::chrono::milliseconds limit, bool* closed = nullptr, std::size_t lines = SIZE_MAX) {
    std::string got;
    // The limit covers the whole call. Each poll gets what is left of it, so a peer that sends in
    // small pieces cannot stretch the wait.
    auto until = std::chrono::steady_clock::now() + limit;
    if (closed)
        *closed = false;
    // Stops after the wanted number of line ends. A read can bring more than that, so the result
    // may go past the last counted line.
    while (static_cast<std::size_t>(std::count(got.begin(), got.end(), '\n')) < lines) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[65536];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // An orderly end and a reset both count as closed.
        if (n <= 0) {
            if (closed)
                *closed = true;
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// args is JSON text and goes in as it is, and so do token and cmd, without any escaping. The final
// line feed is what completes a frame.
std::string request(std::int64_t id, const std::string& token, const std::string& cmd, const std::string& args = "{}") {
    return R"({"id":)" + std::to_string(id) + R"(,"token":")" + token + R"(","cmd":")" + cmd + R"(","args":)" + args +
           "}\n";
}

class Bridge : public ::testing::Test {
protected:
    void SetUp() override { start(); }

    // A server of its own on a fresh endpoint; the earlier one stays where it was.
    void start(host::BridgeLimits limits = {}) {
        // The first call adds nothing to the names; the second finds 1, counts up and adds "2". A
        // second start in the same test thus gets its own socket and file.
        const std::string suffix = m_started++ ? std::to_string(m_started) : "";
        endpoint = (folder / ("corvanta-bridge" + suffix)).string();
        file = folder / ("appdata" + suffix) / "bridge.json";
        auto started = BridgeServer::start(runtime.io(), stand_in_handler(calls), endpoint, file, limits);
        ASSERT_TRUE(started) << started.error();
        server = *started;
    }

    corvanta::core::Result<Json> call(const std::string& verb, Json params = Json::object(),
                                      std::chrono::seconds limit = test::ceiling(5s)) {
        return exchange(BridgeCall{verb, std::move(params), limit}, file);
    }

    test::TempFolder folder;
    Runtime runtime;
    std::atomic<int> calls{0};
    std::string endpoint;
    std::filesystem::path file;
    std::shared_ptr<BridgeServer> server;

private:
    int m_started = 0;
};


TEST_F(Bridge, FileIsPrivateAndNamesTheSocketAndToken) {
    // The token in the file is what admits a client, so others must not be able to read it.
    EXPECT_EQ(test::file_mode(file), 0600u);
    EXPECT_EQ(test::file_mode(endpoint), 0600u);
    EXPECT_TRUE(std::filesystem::is_socket(endpoint));
    auto text = test::file_text(file);
    ASSERT_TRUE(text);
    Json read = Json::parse(*text);
    // Compared as text, which fixes the order of the keys and the pid being a number as well as
    // the values.
    EXPECT_EQ(read.dump(), Json({{"protocol", 1}, {"endpoint", endpoint}, {"token", server->token()},
                                 {"pid", static_cast<std::int64_t>(::getpid())}})
                               .dump());
    EXPECT_TRUE(std::all_of(server->token().begin(), server->token().end(),
                            [](char c) { return std::isxdigit(c) && !std::isupper(c); }));
    // 48 hexadecimal digits stand for 24 bytes.
    EXPECT_EQ(server->token().size(), 48u);
}

TEST_F(Bridge, ClientRoundTripKeepsParameterOrder) {
    auto answer = call("echo", Json::parse(R"({"z":1,"a":[true,null],"m":"ü"})"));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->dump(), R"({"ok":true,"data":{"z":1,"a":[true,null],"m":"ü"},"error":null,"id":1})");
}

TEST_F(Bridge, RequestsOnOneConnectionAreAnsweredInOrder) {
    int fd = raw_connect(endpoint);
    ASSERT_GE(fd, 0);
    const std::string& token = server->token();
    // A slow first request must still be answered first; blank and broken lines in between.
    raw_send(fd, request(1, token, "slow") + "   \t \r\n" + "not json\n" + request(2, token, "echo", R"({"n":2})"));
    // Four lines were sent but three answers are due: the blank one is passed over. The broken
    // line gets an error and the connection goes on, because the first request has already shown
    // the token.
    std::string got = raw_read(fd, test::ceiling(5s), nullptr, 3);
    EXPECT_EQ(got, R"({"ok":true,"data":"slow","error":null,"id":1})"
                   "\n"
                   R"({"id":0,"ok":false,"error":"malformed JSON"})"
                   "\n"
                   R"({"ok":true,"data":{"n":2},"error":null,"id":2})"
                   "\n");
    ::close(fd);
}

TEST_F(Bridge, WrongOrMissingTokenIsRefusedAndTheConnectionCloses) {
    // The first character changed: a token that starts with "0" must not be sent back unchanged.
    const std::string& token = server->token();
    const std::string first_wrong = (token[0] == '0' ? "1" : "0") + token.substr(1);
    // A token of the right length with one wrong character, no token at all, and the right token
    // with one character too many, which a comparison of the beginning alone would let through.
    for (const std::string& line : {request(42, first_wrong, "echo"),
                                    std::string(R"({"id":43,"cmd":"echo"})") + "\n",
                                    request(44, server->token() + "0", "echo")}) {
        int fd = raw_connect(endpoint);
        ASSERT_GE(fd, 0);
        // A valid request travels in the same send, right behind the bad one. It must be dropped
        // with the connection.
        raw_send(fd, line + request(50, server->token(), "echo"));
        bool closed = false;
        std::string got = raw_read(fd, test::ceiling(5s), &closed);
        Json refusal = Json::parse(got.substr(0, got.find('\n')));
        EXPECT_EQ(refusal["ok"], false);
        EXPECT_EQ(refusal["error"], "bad token");
        // The refusal carries the id of the request it refuses.
        EXPECT_EQ(refusal["id"], Json::parse(line)["id"]);
        EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 1) << "nothing after the refusal is answered";
        EXPECT_TRUE(closed);
        ::close(fd);
    }
    // The handler was not reached, not even by the valid requests that came second.
    EXPECT_EQ(calls.load(), 0);
}

TEST_F(Bridge, LineLimitIsExactlyOneMebibyte) {
    const std::string prefix = R"({"id":7,"token":")" + server->token() + R"(","cmd":"echo","args":{"pad":")";
    const std::string suffix = R"("}})";
    // The padding fills up what prefix and suffix leave, so the line is exactly as long as the
    // limit.
    const std::string at_limit = prefix + std::string(corvanta::core::bridge_line_limit - prefix.size() - suffix.size(), 'x') + suffix;
    ASSERT_EQ(at_limit.size(), corvanta::core::bridge_line_limit);

    int fd = raw_connect(endpoint);
    // The line end does not count towards the limit: with these two bytes the data sent is longer
    // than it, and still the request is served.
    raw_send(fd, at_limit + "\r\n");
    std::string got = raw_read(fd, test::ceiling(10s), nullptr, 1);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(Json::parse(got)["id"], 7);
    ::close(fd);

    fd = raw_connect(endpoint);
    // One byte more than the line above.
    const std::string over = prefix + std::string(corvanta::core::bridge_line_limit + 1 - prefix.size() - suffix.size(), 'x') + suffix;
    raw_send(fd, over + "\n");
    bool closed = false;
    got = raw_read(fd, test::ceiling(10s), &closed);
    // No error text is sent for a line that is too long; the connection just closes.
    EXPECT_EQ(got, "");
    EXPECT_TRUE(closed);
    ::close(fd);
}

TEST_F(Bridge, SilentGarbageAndHugeClientsHoldNobodyUp) {
    // Stays open without sending a byte until the end of the test, while the other clients come
    // and go.
    int silent = raw_connect(endpoint);
    ASSERT_GE(silent, 0);
    int invalid = raw_connect(endpoint);
    raw_send(invalid, "{\"id\":1,\"token\":\"\xff\xfe\"}\n");
    bool closed = false;
    EXPECT_EQ(raw_read(invalid, test::ceiling(5s), &closed), "");
    EXPECT_TRUE(closed) << "a line that is not UTF-8 ends its connection";
    ::close(invalid);

    // Ten megabytes without a line end: refused once past the limit, long before the end.
    int huge = raw_connect(endpoint);
    // Sent from a second thread, because send blocks once the socket's buffers are full while this
    // thread has to read. The server's closing lets the send fail and the thread end.
    std::thread sender([huge] { raw_send(huge, std::string(10 * 1024 * 1024, '[')); });
    EXPECT_EQ(raw_read(huge, test::ceiling(10s), &closed), "");
    EXPECT_TRUE(closed);
    sender.join();
    ::close(huge);

    // A client that leaves right after connecting, before saying anything.
    int dropped = raw_connect(endpoint);
    ::close(dropped);

    // After all of these, an ordinary client must still get its answer.
    auto answer = call("echo", Json::object());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["ok"], true);
    ::close(silent);
}

TEST_F(Bridge, LastLineWithoutLineEndIsStillServed) {
    int fd = raw_connect(endpoint);
    std::string line = request(9, server->token(), "echo");
    // Takes the line feed off. Shutting down the sending side then marks the end of the request,
    // while the answer can still come back on the same socket.
    line.pop_back();
    raw_send(fd, line);
    ::shutdown(fd, SHUT_WR);
    std::string got = raw_read(fd, test::ceiling(5s), nullptr, 1);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(Json::parse(got)["id"], 9);
    ::close(fd);
}

TEST_F(Bridge, ALiveEndpointIsNotTakenAndAStaleOneIsReplaced) {
    auto other_file = folder / "other" / "bridge.json";
    // The fixture's server is still listening on this endpoint.
    auto refused = BridgeServer::start(runtime.io(), stand_in_handler(calls), endpoint, other_file);
    ASSERT_FALSE(refused);
    // 98 is the Linux number for an address in use.
    EXPECT_EQ(refused.error(), "Address already in use (os error 98)");
    EXPECT_FALSE(std::filesystem::exists(other_file)) << "no bridge file without a socket";
    // The refused start must not have harmed the server already there.
    EXPECT_TRUE(call("echo"));

    // A socket whose process ended: bound, never unlinked, nobody accepting.
    std::string stale = (folder / "stale-bridge").string();
    // Closing a bound socket leaves its name in the file system. Connecting to that name is
    // refused, which sets it apart from a live one.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    auto replaced = BridgeServer::start(runtime.io(), stand_in_handler(calls), stale, other_file);
    ASSERT_TRUE(replaced) << replaced.error();

    // A plain file where the socket should be is left alone.
    std::string plain = (folder / "plain").string();
    test::file_write(plain, "keep");
    // A start that removed whatever lies at the path would destroy this file.
    EXPECT_FALSE(BridgeServer::start(runtime.io(), stand_in_handler(calls), plain, folder / "third" / "bridge.json"));
    EXPECT_EQ(test::file_text(plain), "keep");
}

TEST_F(Bridge, UnpublishRemovesOnlyThisRunsFileAndSocket) {
    server->unpublish();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(endpoint));
    auto gone = call("echo");
    ASSERT_FALSE(gone);
    // With the bridge file gone, the client reports that nothing is running and not a connection
    // error.
    EXPECT_EQ(gone.error(), host::bridge_not_running);

    // The endpoint must be free for use again straight after the unpublish.
    auto again = BridgeServer::start(runtime.io(), stand_in_handler(calls), endpoint, file);
    ASSERT_TRUE(again);
    const std::string newer = "{\"endpoint\":\"x\",\"token\":\"someone else\"}";
    // Stands for the file of a later run with another token. The unpublish below has to notice
    // that it is not its own and leave it alone.
    test::file_write(file, newer);
    (*again)->unpublish();
    EXPECT_EQ(test::file_text(file), newer);
}

TEST_F(Bridge, MalformedFrameBeforeTheTokenClosesTheConnection) {
    // The second text has balanced brackets and is sound as JSON, but it nests 300 deep and is
    // answered as malformed too.
    for (const std::string& garbage : {std::string("not json"), std::string(300, '[') + std::string(300, ']')}) {
        int fd = raw_connect(endpoint);
        ASSERT_GE(fd, 0);
        raw_send(fd, garbage + "\n" + request(2, server->token(), "echo"));
        bool closed = false;
        // The id is 0 because none could be read. The valid request sent behind it gets no answer.
        EXPECT_EQ(raw_read(fd, test::ceiling(5s), &closed), "{\"id\":0,\"ok\":false,\"error\":\"malformed JSON\"}\n");
        EXPECT_TRUE(closed);
        ::close(fd);
    }
    EXPECT_EQ(calls.load(), 0);
}

TEST_F(Bridge, SilentClientsAreLetGoButAClientWaitingOnItsAnswerIsNot) {
    // Short limits for this test: 100 ms to show a token, 200 ms of quiet between requests. The 64
    // places play no part here.
    start({.connections = 64, .before_token = 100ms, .between_requests = 200ms});
    auto closed_after = [](int fd) {
        // Timed from this call, not from the connect, which came a moment earlier.
        auto started = std::chrono::steady_clock::now();
        bool closed = false;
        std::string got = raw_read(fd, test::ceiling(5s), &closed);
        ::close(fd);
        EXPECT_TRUE(closed);
        return std::pair{got, std::chrono::steady_clock::now() - started};
    };
    int silent = raw_connect(endpoint);
    auto [nothing, silent_after] = closed_after(silent);
    EXPECT_EQ(nothing, "");
    // The server's 100 ms may have begun before the stopwatch here did, so a little less is
    // accepted.
    EXPECT_GE(silent_after, 80ms);

    // Bytes that never make a request do not keep a connection: the clock runs from the connect.
    int trickle = raw_connect(endpoint);
    auto started = std::chrono::steady_clock::now();
    raw_send(trickle, "{\"id\":1,");
    bool closed = false;
    raw_read(trickle, test::ceiling(5s), &closed);
    EXPECT_TRUE(closed);
    // Far above 100 ms, to leave room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, test::ceiling(3s));
    ::close(trickle);

    // "slow" takes 300 ms, past both limits; then the answered client idles out.
    int waiting = raw_connect(endpoint);
    // The wait for an answer must not count as silence, or this connection would be cut before its
    // 300 ms are over.
    raw_send(waiting, request(5, server->token(), "slow"));
    auto [answer, waiting_after] = closed_after(waiting);
    EXPECT_EQ(answer, "{\"ok\":true,\"data\":\"slow\",\"error\":null,\"id\":5}\n");
    EXPECT_GE(waiting_after, 480ms) << "300 ms for the answer, then 200 ms of idling";
}

TEST_F(Bridge, OverTheCapANewcomerDisplacesASilentClientNeverOneWithTheToken) {
    // Two places, with idle limits far longer than the exchanges below should take, so that a
    // closing comes from the cap.
    start({.connections = 2, .before_token = 10s, .between_requests = 10s});
    int first = raw_connect(endpoint);
    raw_send(first, request(1, server->token(), "echo"));
    // Waiting for the answer makes sure the server has seen this token before the others arrive;
    // until then this client would count as silent.
    ASSERT_FALSE(raw_read(first, test::ceiling(5s), nullptr, 1).empty());
    int silent = raw_connect(endpoint);

    // The third connection for two places. The one without a token has to go, and not the older
    // one that showed it.
    int newcomer = raw_connect(endpoint);
    raw_send(newcomer, request(3, server->token(), "echo"));
    EXPECT_EQ(Json::parse(raw_read(newcomer, test::ceiling(5s), nullptr, 1))["id"], 3);
    bool closed = false;
    EXPECT_EQ(raw_read(silent, test::ceiling(5s), &closed), "");
    EXPECT_TRUE(closed) << "the silent client gave its place";

    // Both places are now held by clients that showed the token.
    int refused = raw_connect(endpoint);
    raw_send(refused, request(4, server->token(), "echo"));
    // Closed without an answer: a valid token does not help a newcomer when nobody silent is left
    // to displace.
    EXPECT_EQ(raw_read(refused, test::ceiling(5s), &closed), "");
    EXPECT_TRUE(closed);
    raw_send(first, request(6, server->token(), "echo"));
    EXPECT_EQ(Json::parse(raw_read(first, test::ceiling(5s), nullptr, 1))["id"], 6) << "the holders are still served";
    for (int fd : {first, silent, newcomer, refused})
        ::close(fd);
}

// 20,000 silent clients, held by four children (each process may hold 20,000 descriptors):
// at most the cap stays open, and a real client gets through at once.
TEST_F(Bridge, TwentyThousandSilentClientsAreCappedAndAValidClientGetsThrough) {
    // 4 children with 5000 connections each make 20,000.
    constexpr int k_children = 4;
    constexpr int k_each = 5000;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, endpoint.c_str(), sizeof address.sun_path - 1);
    struct Child {
        pid_t pid = -1;
        int ask = -1;     // the first byte says go, each next one asks for the connections still open; closing it ends the child
        int answer = -1;  // that count, as an int; first the number connected
    };
    std::vector<Child> children;
    for (int c = 0; c < k_children; ++c) {
        // One pipe for each direction: ask carries commands to the child, answer brings counts
        // back.
        int ask[2];
        int answer[2];
        ASSERT_EQ(::pipe(ask), 0);
        ASSERT_EQ(::pipe(answer), 0);
        // The child only makes system calls on memory prepared here: the parent has threads.
        std::vector<pollfd> fds(k_each, pollfd{-1, POLLIN, 0});
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ask[1]);
            ::close(answer[0]);
            // The ends kept for the children before this one, or they would never see theirs close.
            for (const auto& earlier : children) {
                ::close(earlier.ask);
                ::close(earlier.answer);
            }
            char byte;
            // Waits for the go byte. If the parent is gone, the pipe ends and so does the child.
            if (::read(ask[0], &byte, 1) != 1)
                ::_exit(1);
            int connected = 0;
            for (auto& entry : fds) {
                int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                    // Entries that failed to connect keep -1, which poll skips and the count below
                    // leaves out.
                    entry.fd = fd;
                    ++connected;
                }
            }
            (void)!::write(answer[1], &connected, sizeof connected);
            // read returns 0 when the parent closes its end, and that ends the loop and the child.
            while (::read(ask[0], &byte, 1) == 1) {
                // Wait a little for closings still under way, then count.
                ::poll(fds.data(), fds.size(), 50);
                int open = 0;
                for (auto& entry : fds) {
                    if (entry.fd < 0)
                        continue;
                    char scratch;
                    // Something to read, or a hang-up, followed by a read of nothing means that
                    // the server closed it. The descriptor is set to -1 so that later rounds no
                    // longer count it.
                    if ((entry.revents & (POLLIN | POLLHUP)) && ::read(entry.fd, &scratch, 1) <= 0) {
                        ::close(entry.fd);
                        entry.fd = -1;
                    } else {
                        ++open;
                    }
                }
                (void)!::write(answer[1], &open, sizeof open);
            }
            ::_exit(0);
        }
        ::close(ask[0]);
        ::close(answer[1]);
        children.push_back({pid, ask[1], answer[0]});
    }
    // Only now do the children connect: a child forked later would hold copies of the server's ends.
    for (auto& child : children)
        (void)!::write(child.ask, "g", 1);
    // On failure returns a full 5000, which is above the cap, so a silent child cannot make the
    // test pass.
    auto read_int = [](int fd) {
        int value = -1;
        if (::read(fd, &value, sizeof value) == sizeof value)
            return value;
        ADD_FAILURE() << "a child stopped answering";
        return k_each;
    };
    int connected = 0;
    for (auto& child : children)
        connected += read_int(child.answer);
    // The connects themselves all have to succeed; being over the cap shows only afterwards, when
    // the server closes.
    EXPECT_EQ(connected, k_children * k_each);

    int open = 0;
    auto until = std::chrono::steady_clock::now() + test::ceiling(20s);
    // Asked again and again, since the server needs time to work through 20,000 connections. The
    // loop ends as soon as no more than 64 are open, or when time runs out.
    do {
        open = 0;
        for (auto& child : children) {
            (void)!::write(child.ask, "q", 1);
            open += read_int(child.answer);
        }
    } while (open > 64 && std::chrono::steady_clock::now() < until);
    // The fixture started this server with its default limits, and 64 is the cap expected of them.
    EXPECT_LE(open, 64) << "connections over the cap were kept";

    auto started = std::chrono::steady_clock::now();
    // Sent while the children still hold their remaining connections, so this client has to get a
    // place among them.
    auto answer = call("echo", Json{{"n", 1}});
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["data"], Json({{"n", 1}}));
    EXPECT_LT(took, test::ceiling(1s));

    for (auto& child : children) {
        ::close(child.ask);
        ::close(child.answer);
        ::waitpid(child.pid, nullptr, 0);
    }
}

TEST_F(Bridge, AHugeFrameIsRefusedWithoutBeingTaken) {
    // Eight clients at once, each offering 64 MiB without a line end.
    std::vector<std::thread> senders;
    // Sized before the threads start and never resized; each thread writes to its own element, so
    // no lock is needed. The counts are read after the joins.
    std::vector<std::size_t> taken(8, 0);
    for (std::size_t i = 0; i < taken.size(); ++i) {
        senders.emplace_back([this, i, &taken] {
            int fd = raw_connect(endpoint);
            const std::string chunk(65536, 'x');
            while (taken[i] < 64u * 1024 * 1024) {
                ssize_t sent = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                // The normal way out: the server has closed, so the send fails long before 64 MiB
                // are reached.
                if (sent <= 0)
                    break;
                taken[i] += static_cast<std::size_t>(sent);
            }
            ::close(fd);
        });
    }
    for (auto& sender : senders)
        sender.join();
    for (std::size_t bytes : taken) {
        // The server has to take more than the limit before it can tell that the line is too long.
        EXPECT_GT(bytes, corvanta::core::bridge_line_limit);
        // The line limit, one read, and what the socket's buffers hold.
        EXPECT_LT(bytes, corvanta::core::bridge_line_limit + 2u * 1024 * 1024);
    }
    // The eight refused clients have not cost the server its service.
    EXPECT_TRUE(call("echo"));
}

TEST_F(Bridge, ClientFailuresHaveTheirTexts) {
    auto missing = exchange(BridgeCall{"echo"}, folder / "none.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Corvanta is not running (no bridge handshake found). Start Corvanta and try again.");

    // Writes a bridge file with the given text and makes one exchange through it. The same file is
    // overwritten each time.
    auto pointed = [&](const std::string& text) {
        test::file_write(folder / "pointed.json", text);
        return exchange(BridgeCall{"echo", Json::object(), test::ceiling(5s)}, folder / "pointed.json");
    };
    // A file without a token is treated like no file at all.
    EXPECT_EQ(pointed(R"({"endpoint":")" + endpoint + R"("})").error(), host::bridge_not_running) << "no token";
    EXPECT_EQ(pointed(R"({"endpoint":")" + (folder / "nobody").string() + R"(","token":"t"})").error(),
              "could not reach Corvanta: No such file or directory (os error 2)");
    // A Unix socket path has room for 108 bytes on Linux, so 200 cannot even be tried.
    EXPECT_EQ(pointed(R"({"endpoint":")" + std::string(200, 'x') + R"(","token":"t"})").error(),
              "could not reach Corvanta: File name too long (os error 36)");

    auto refused = pointed(R"({"endpoint":")" + endpoint + R"(","token":"wrong"})");
    // The exchange succeeds as soon as an answer arrives. Whether the answer says ok is for the
    // caller to look at.
    ASSERT_TRUE(refused) << "a refusal is an answer, not a failure";
    EXPECT_EQ(refused->dump(), R"({"id":1,"ok":false,"error":"bad token"})");

    // The pid has the wrong type here, yet the call works: the client needs just the endpoint and
    // the token.
    auto pointed_ok = pointed(R"({"endpoint":")" + endpoint + R"(","token":")" + server->token() + R"(","pid":"?"})");
    ASSERT_TRUE(pointed_ok);
    EXPECT_EQ((*pointed_ok)["ok"], true);
}

// Fake dashboards that answer with chosen bytes, or not at all.
TEST(BridgeClient, AnswersThatAreNoAnswer) {
    test::TempFolder folder;
    std::string path = (folder / "fake").string();
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening before the first exchange, so a client that connects before the fake thread calls
    // accept waits in the queue instead of being refused.
    ASSERT_EQ(::listen(listener, 8), 0);
    test::file_write(folder / "bridge.json", R"({"endpoint":")" + path + R"(","token":"t"})");

    struct Case {
        std::string reply;  // sent after the request line arrived; "hang" sends nothing
        std::string outcome;
        bool ok;
    } cases[] = {
        {"{\"ok\":true,\"id\":1}\r\n", R"({"ok":true,"id":1})", true},
        {"{\"ok\":true}", R"({"ok":true})", true},  // ends the stream without a line end
        {"[1,2]\n", "[1,2]", true},
        {"", "Corvanta closed the connection", false},
        {"\xff\xfe\n", "Corvanta closed the connection", false},
        {"<html>\n", "Corvanta sent something unreadable", false},
        {"hang", "Corvanta did not answer in time", false},
    };
    for (const auto& c : cases) {
        std::thread fake([&] {
            int client = ::accept(listener, nullptr, nullptr);
            // Takes in the request line first, so that the reply, or the closing, comes after the
            // client has sent its question.
            raw_read(client, test::ceiling(5s), nullptr, 1);
            if (c.reply == "hang")
                raw_read(client, test::ceiling(5s));  // until the client gives up and closes
            else
                raw_send(client, c.reply);
            ::close(client);
        });
        auto started = std::chrono::steady_clock::now();
        // This one second is what the "hang" case runs into; the others should be over well before
        // it.
        auto answer = exchange(BridgeCall{"list", Json::object(), 1s}, folder / "bridge.json");
        auto took = std::chrono::steady_clock::now() - started;
        fake.join();
        ASSERT_EQ(answer.ok(), c.ok) << c.reply;
        // A successful case compares the answer's text, a failed one its error.
        EXPECT_EQ(c.ok ? answer->dump() : answer.error(), c.outcome) << c.reply;
        if (c.reply == "hang") {
            // 900 ms leaves some slack below the limit of one second. The upper bound shows that
            // the client gives up by itself.
            EXPECT_GE(took, 900ms);
            EXPECT_LT(took, test::ceiling(3s));
        }
    }
    ::close(listener);

    // The listener is gone but its socket file is not: a dashboard that was killed.
    auto stale = exchange(BridgeCall{"list"}, folder / "bridge.json");
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(), "could not reach Corvanta: Connection refused (os error 111)");
}

// Another user's process can reach neither end: run as root, a child drops to "nobody".
TEST(BridgePeers, AnotherUserIsRefusedOnBothEnds) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to run a process as another user";
    // The test's own temporary folder may sit inside one that only we can enter.
    std::string pattern = "/tmp/corvanta-peers-XXXXXX";
    // mkdtemp writes the final name over the X characters, so pattern holds the real path
    // afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Removes the folder even when a failed ASSERT leaves the test early. Declared before the
    // runtime and the server, it goes after them.
    struct Removed {
        std::filesystem::path path;
        ~Removed() { std::filesystem::remove_all(path); }
        std::filesystem::path operator/(const char* name) const { return path / name; }
    } folder{pattern};
    ::chmod(folder.path.c_str(), 0755);
    Runtime runtime;
    std::atomic<int> calls{0};
    std::string endpoint = (folder / "corvanta-bridge").string();
    auto server = BridgeServer::start(runtime.io(), stand_in_handler(calls), endpoint, folder / "bridge.json");
    ASSERT_TRUE(server);
    ::chmod(endpoint.c_str(), 0666);  // only the peer check stands in the way now

    // The children run only system calls on what the parent prepared: the parent has threads.
    const std::string line = request(1, (*server)->token(), "echo");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, endpoint.c_str(), sizeof address.sun_path - 1);
    // Worked out before the fork, in whole seconds, as alarm and sleep take them.
    const auto child_limit = static_cast<unsigned>(test::ceiling(5s).count());
    pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user is changed, the process may no longer change its
        // group. 65534 is the usual number for "nobody". The exit codes tell the cases apart: 3
        // for failing here, 4 for no connection, 5 for being served.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(4);
        if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
            ::_exit(0);  // already closed on us
        // Should the server neither answer nor close, the alarm below ends the child by signal,
        // and the WIFEXITED check in the parent fails.
        char byte;
        ::alarm(child_limit);
        ::_exit(::read(fd, &byte, 1) <= 0 ? 0 : 5);  // end of stream or reset: closed unserved
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the server served another user's process";
    EXPECT_EQ(calls.load(), 0);

    // A socket served by another user is not trusted by the client.
    ::chmod(folder.path.c_str(), 0777);
    std::string foreign = (folder / "foreign").string();
    // Tells the parent when the other user's socket is listening; without it the client could try
    // to connect too soon.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    sockaddr_un foreign_address{};
    foreign_address.sun_family = AF_UNIX;
    std::strncpy(foreign_address.sun_path, foreign.c_str(), sizeof foreign_address.sun_path - 1);
    // A complete, valid answer, so a client that skipped the check would report success. The send
    // leaves out the array's final zero.
    static const char answer_line[] = "{\"ok\":true}\n";
    pid_t server_child = ::fork();
    if (server_child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&foreign_address), sizeof foreign_address) != 0 || ::listen(fd, 4) != 0)
            ::_exit(4);
        ::chmod(foreign_address.sun_path, 0666);
        (void)!::write(ready[1], "r", 1);
        // The answer goes out without waiting for a request. The sleep then keeps the connection
        // open, so the client cannot fail merely because the peer hung up.
        int client = ::accept(fd, nullptr, nullptr);
        (void)!::send(client, answer_line, sizeof answer_line - 1, MSG_NOSIGNAL);
        ::sleep(child_limit);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own writing end, so if the child dies early this read returns 0
    // instead of waiting for ever.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the other user's server did not start";
    test::file_write(folder / "foreign.json", R"({"endpoint":")" + foreign + R"(","token":"t"})");
    auto answer = exchange(BridgeCall{"list", Json::object(), test::ceiling(5s)}, folder / "foreign.json");
    ::kill(server_child, SIGKILL);
    ::waitpid(server_child, &status, 0);
    // Checked after the child has been killed and reaped, so a failure that returns here leaves no
    // process behind.
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "could not reach Corvanta: Permission denied (os error 13)");
    ::close(ready[0]);
}

TEST(AnswerWait, AnswerClosedSlotAndTimeOut) {
    Runtime runtime;
    corvanta::host::PendingReplies table;
    // Opens a slot, starts the wait on it, then lets act answer, cancel or do nothing. The future
    // blocks until the callback has run, which keeps the local promise alive for it.
    auto wait = [&](std::function<void(corvanta::host::PendingReplies::Opened&)> act, std::chrono::milliseconds limit) {
        auto opened = table.open();
        std::promise<std::optional<Json>> got;
        auto started = std::chrono::steady_clock::now();
        host::answer_wait(runtime.io(), opened.slot, limit, [&got](std::optional<Json> value) { got.set_value(value); });
        act(opened);
        auto value = got.get_future().get();
        return std::pair{value, std::chrono::steady_clock::now() - started};
    };
    auto [answered, answered_after] = wait([&](auto& opened) { table.resolve(opened.id, Json{{"ok", true}}); }, test::ceiling(10s));
    EXPECT_EQ(answered, std::optional<Json>(Json{{"ok", true}}));
    // Far below the limit of the wait, so the value cannot have come from the time running out.
    EXPECT_LT(answered_after, test::ceiling(2s)) << "an answer cuts the wait short";
    // Cancelling gives an empty result just as a timeout does; only the short time tells them
    // apart.
    auto [cancelled, cancelled_after] = wait([&](auto& opened) { table.cancel(opened.id); }, test::ceiling(10s));
    EXPECT_FALSE(cancelled);
    EXPECT_LT(cancelled_after, test::ceiling(2s));
    // Nobody answers, so the full 300 ms have to pass.
    auto [timed_out, timed_out_after] = wait([](auto&) {}, 300ms);
    EXPECT_FALSE(timed_out);
    EXPECT_GE(timed_out_after, 300ms);
    // Answered before the wait began.
    auto opened = table.open();
    // The slot has to keep the value until someone waits for it. A wait that noticed only later
    // changes would run out empty.
    table.resolve(opened.id, Json(5));
    std::promise<std::optional<Json>> got;
    host::answer_wait(runtime.io(), opened.slot, test::ceiling(10s), [&got](std::optional<Json> value) { got.set_value(value); });
    EXPECT_EQ(got.get_future().get(), std::optional<Json>(Json(5)));
}

}  // namespace bridge_test
}  // namespace
