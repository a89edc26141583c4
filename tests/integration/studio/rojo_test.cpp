// Rojo status and toggle against real sockets: the connection table with processes holding
// connections, probes of the stand-in rojo and of raw servers that misbehave, the plugin settings
// search and its cache, and, on the test display, the chord typed into the stand-in Studio window.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <future>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "app/application.hpp"
#include "core/studio/rojo.hpp"
#include "host/settings/settings_store.hpp"
#include "host/studio/rojo.hpp"
#include "platform/net/tcp_table.hpp"
#include "platform/windows/windows.hpp"
#include "tests/integration/media/media_support.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
using core::Json;
using Clock = std::chrono::steady_clock;

namespace {
namespace rojo_test {

const std::filesystem::path k_support = CORVANTA_TEST_SUPPORT;

// A listening socket on 127.0.0.1 (and ::1 when `both`) at a port the system picks, or at `port`.
class Listener {
public:
    explicit Listener(std::uint16_t port = 0, bool both = false) {
        m_fd = ::socket(both ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1, no = 0;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        int bound;
        // With `both`, one IPv6 socket bound to the wildcard address serves both families: turning
        // IPV6_V6ONLY off lets IPv4 clients in as mapped addresses. The option has to be set
        // before bind to take effect.
        if (both) {
            ::setsockopt(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(port);
            address.sin6_addr = in6addr_any;
            bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        } else {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        // A plain Listener does not accept: the kernel completes each handshake into the backlog
        // of 16, which is all that a client needs for its connect to succeed.
        if (bound != 0 || ::listen(m_fd, 16) != 0)
            throw std::runtime_error("cannot listen");
        // Port 0 makes the system choose at bind, so the real port is read back from the socket.
        // It comes in network byte order, from the address type that matches the family.
        sockaddr_storage got{};
        socklen_t length = sizeof got;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&got), &length);
        m_port = ntohs(both ? reinterpret_cast<sockaddr_in6*>(&got)->sin6_port : reinterpret_cast<sockaddr_in*>(&got)->sin_port);
    }
    ~Listener() { ::close(m_fd); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::uint16_t port() const { return m_port; }
    // Lets RawServer shut the listening socket down while its thread is blocked in accept; the
    // Listener still owns and closes it.
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// A child process holding one TCP connection to the port until the object goes. `half_closed`
// sends its FIN first (the connection is then closing, still held); `dropped` closes its socket
// before it reports, leaving a closing connection that no process holds.
class HeldConnection {
public:
    enum class Kind { Open, HalfClosed, Dropped };

    HeldConnection(std::uint16_t port, bool over_ipv6 = false, Kind kind = Kind::Open) {
        // `ready` carries the child's one-byte verdict back; `hold` keeps the child alive, since
        // it blocks reading until the parent closes the write end. A child made later inherits the
        // write ends of earlier objects, so objects must go in reverse order of making, as locals
        // do, or an earlier child would not see its pipe close.
        int ready[2], hold[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        m_pid = ::fork();
        // The child drops its own copy of hold[1] first; with that copy open, its read on hold[0]
        // would not reach end of file and the parent's waitpid would hang.
        if (m_pid == 0) {
            // Only calls that are safe after fork in a threaded process.
            ::close(ready[0]);
            ::close(hold[1]);
            const int fd = ::socket(over_ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
            int connected;
            if (over_ipv6) {
                sockaddr_in6 address{};
                address.sin6_family = AF_INET6;
                address.sin6_port = htons(port);
                address.sin6_addr = in6addr_loopback;
                connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            } else {
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(port);
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            }
            if (kind == Kind::HalfClosed)
                ::shutdown(fd, SHUT_WR);
            // Closing before the verdict is written means the connection is already closing when
            // the constructor returns. The listener's end stays open, so the kernel keeps this end
            // in the table for a while with no process attached.
            if (kind == Kind::Dropped)
                ::close(fd);
            const char answer = connected == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            // No byte is sent on this pipe: the read returns when the last write end closes, which
            // also happens if the test process dies. _exit then skips the exit handlers and static
            // destructors copied from the parent.
            char ignored;
            (void)!::read(hold[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        m_hold = hold[1];
        char answer = 0;
        // The parent closed its copy of ready[1] above, so a child that died without answering
        // gives end of file, a read of 0, and not a hang.
        const bool told = ::read(ready[0], &answer, 1) == 1;
        ::close(ready[0]);
        if (!told || answer != 'y')
            throw std::runtime_error("the child could not connect");
    }
    // The pipe must be closed before the wait: the child leaves only once its read ends, so the
    // other order would block for good.
    ~HeldConnection() {
        ::close(m_hold);
        ::waitpid(m_pid, nullptr, 0);
    }
    HeldConnection(const HeldConnection&) = delete;
    HeldConnection& operator=(const HeldConnection&) = delete;

    std::uint32_t pid() const { return static_cast<std::uint32_t>(m_pid); }

private:
    pid_t m_pid = -1;
    int m_hold = -1;
};

// Answers every connection with the same bytes (none: reads and never answers) until it goes.
class RawServer {
public:
    // The thread starts in the constructor body, after every member has been built, since serve()
    // uses the listener, the answer and the flags at once.
    explicit RawServer(std::string answer, bool silent = false) : m_answer(std::move(answer)), m_silent(silent) {
        m_thread = std::thread([this] { serve(); });
    }
    ~RawServer() {
        // The flag alone cannot wake a thread blocked in accept; shutting the listening socket
        // down makes that accept fail and serve() return. Only after the join is m_held read,
        // because the thread appends to it without a lock.
        m_stop = true;
        ::shutdown(m_listener.fd(), SHUT_RDWR);
        m_thread.join();
        for (int fd : m_held)
            ::close(fd);
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    std::uint16_t port() const { return m_listener.port(); }

private:
    void serve() {
        while (!m_stop) {
            const int fd = ::accept4(m_listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            // One read takes the request off the socket before answering. Closing with unread
            // input can send a reset, and the client could then lose the answer.
            char request[4096];
            (void)!::read(fd, request, sizeof request);
            // The socket is kept open until the destructor: closing it here would tell the client
            // at once that no answer is coming, and its time-out would go untested.
            if (m_silent) {
                m_held.push_back(fd);
                continue;
            }
            std::string_view left = m_answer;
            // send may take only part of the text, so the rest goes round again. MSG_NOSIGNAL
            // turns a client that hung up early, such as one that refuses the status, into an
            // error return in place of a SIGPIPE that would end the test process.
            while (!left.empty()) {
                const ssize_t put = ::send(fd, left.data(), left.size(), MSG_NOSIGNAL);
                if (put <= 0)
                    break;
                left.remove_prefix(static_cast<std::size_t>(put));
            }
            ::close(fd);
        }
    }

    Listener m_listener;
    std::string m_answer;
    bool m_silent;
    std::atomic<bool> m_stop{false};
    std::vector<int> m_held;
    std::thread m_thread;
};

// `head` is the status line and headers without a final line break. The length is counted from the
// body, so an empty body gives "Content-Length: 0", and the blank line that ends the headers is
// added here.
std::string http_answer(std::string_view head, std::string_view body) {
    return std::string(head) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           std::string(body);
}

// The stand-in rojo first on PATH, serving until the object goes; `port` 0 lets the system pick.
class RojoServe {
public:
    // Blocks until the child reports its port, so a test can connect as soon as the object exists.
    // If no such line comes, the port stays 0 and the test decides whether to skip or fail.
    explicit RojoServe(std::uint16_t port, std::vector<std::pair<std::string, std::string>> env = {})
        : m_child(spawn(port, std::move(env)), test::LineChild::Held::Direct) {
        const auto line = m_child.until([](const std::string& text) { return text.starts_with("listening on "); });
        if (!line)
            return;
        // The port is what follows the last colon: a line ending in ":34873" gives 34873.
        // Searching from the end passes over colons inside the address.
        m_port = static_cast<std::uint16_t>(std::stoi(line->substr(line->rfind(':') + 1)));
    }

    // 0 when it could not listen (the port is taken).
    std::uint16_t port() const { return m_port; }

private:
    static platform::PipedSpawn spawn(std::uint16_t port, std::vector<std::pair<std::string, std::string>> env) {
        auto spawn = test::spawn_of("rojo", {"serve", "--port", std::to_string(port)}, std::move(env));
        for (auto& [name, value] : spawn.env)
            if (name == "PATH")
                value = (k_support / "rojo").string() + ":" + value;
        return spawn;
    }

    test::LineChild m_child;
    std::uint16_t m_port = 0;
};

// Calls the host functions directly, without router or settings, and waits for each reply.
// Blocking work runs on the fixture's own two threads, and the settings cache lives for one test,
// so nothing found by an earlier test is carried over.
class RojoTest : public ::testing::Test {
protected:
    // Joining in the destructor body lets jobs still on the pool finish while `cache`, `temp` and
    // the other members they may use are alive.
    ~RojoTest() override { pool.join(); }

    // `discovered` plays the ports found elsewhere, added to the defaults, and the temp folder is
    // where plugin settings are searched. `cache` is shared by the calls of one test.
    Json status(const std::vector<std::uint16_t>& discovered = {}, std::string chord = "") {
        host::RojoPortSet ports;
        ports.ports.insert(discovered.begin(), discovered.end());
        return test::await_now(host::rojo_status(blocking, ports, std::move(chord), cache, temp.path()));
    }

    Json toggle(const Json& payload, std::string chord) {
        return test::await_now(host::rojo_toggle(blocking, payload, std::move(chord)));
    }

    // Returns a pointer into `reply`, valid only while that object lives. Null means that the port
    // has no entry, which is how the tests state that a probe was refused.
    static const Json* server_on(const Json& reply, std::uint16_t port) {
        for (const Json& server : reply.at("servers"))
            if (server.at("port") == port)
                return &server;
        return nullptr;
    }

    boost::asio::thread_pool pool{2};
    // Captures `this` and posts to `pool`, which is declared first and so exists before a job can
    // be handed over.
    host::BlockingRun blocking = [this](std::function<void()> job) { boost::asio::post(pool, std::move(job)); };
    host::RojoSettingsCache cache;
    test::TempFolder temp;
};

TEST(TcpTable, ConnectionsInEveryStateButListeningWithTheProcessesHoldingThem) {
    Listener listener(0, true);
    const std::uint16_t port = listener.port();
    HeldConnection over_ipv4(port);
    HeldConnection over_ipv6(port, true);
    HeldConnection closing(port, false, HeldConnection::Kind::HalfClosed);
    HeldConnection dropped(port, false, HeldConnection::Kind::Dropped);

    // Port 1 is asked for as well, and the loop below checks that every row belongs to the other
    // port.
    const auto rows = platform::tcp_port_pids({1, port});
    std::vector<std::uint32_t> pids;
    for (const auto& row : rows) {
        EXPECT_EQ(row.port, port);
        pids.push_back(row.pid);
    }
    // Gives the position of a pid in the rows, or pids.size() when it is missing; a result below
    // the size therefore means "listed".
    const auto at = [&](std::uint32_t pid) { return std::find(pids.begin(), pids.end(), pid) - pids.begin(); };
    EXPECT_LT(at(over_ipv4.pid()), static_cast<long>(pids.size()));
    EXPECT_LT(at(closing.pid()), static_cast<long>(pids.size()));
    // IPv4 rows come first, as the system lists them.
    EXPECT_LT(at(over_ipv4.pid()), at(over_ipv6.pid()));
    EXPECT_LT(at(over_ipv6.pid()), static_cast<long>(pids.size()));
    // The socket given up by its process is still listed, held by nobody; the listener is not.
    EXPECT_EQ(std::count(pids.begin(), pids.end(), 0u), 1);
    EXPECT_EQ(std::count(pids.begin(), pids.end(), static_cast<std::uint32_t>(::getpid())), 0);
    // Four clients, four rows. The listener's ends of the same connections are also in the
    // system's table, but nobody accepted them, so counting them would have added rows with pid 0.
    EXPECT_EQ(pids.size(), 4u);

    // No ports asked for means no rows, not all connections.
    EXPECT_TRUE(platform::tcp_port_pids({}).empty());
}

TEST_F(RojoTest, MessagePackServerOnADefaultPortListsTheConnectedProcess) {
    RojoServe rojo(34873, {{"CORVANTA_ROJO_FORMAT", "msgpack"}});
    if (rojo.port() == 0)
        GTEST_SKIP() << "port 34873 is taken on this machine";
    HeldConnection studio(34873);
    HeldConnection other_studio(34873);

    // 34873 is already a default and 0 is no port, so neither adds to the list: the reply shows
    // the four defaults once each. The chord comes back with its spaces untouched.
    const Json reply = status({34873, 0}, " Ctrl+R ");
    EXPECT_EQ(reply.at("ports"), Json::parse("[34872,34873,34874,34875]"));
    EXPECT_EQ(reply.at("settings"), nullptr);
    EXPECT_EQ(reply.at("chord"), " Ctrl+R ");
    const Json* server = server_on(reply, 34873);
    ASSERT_NE(server, nullptr) << reply.dump();
    EXPECT_EQ(server->at("projectName"), "stand-in");
    EXPECT_EQ(server->at("serverVersion"), "7.4.0");
    EXPECT_EQ(server->at("protocolVersion"), 4);
    EXPECT_EQ(server->at("sessionId").get<std::string>().size(), 36u);
    std::vector<std::uint32_t> clients = server->at("clients").get<std::vector<std::uint32_t>>();
    // Sorted on both sides so the order of the connection table does not matter. The exact match
    // also shows that neither the serving process nor the test process is counted as a client.
    std::sort(clients.begin(), clients.end());
    std::vector<std::uint32_t> expected{studio.pid(), other_studio.pid()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(clients, expected);
}

TEST_F(RojoTest, ProbesKeepOnlyWhatAnswersAsARojoServer) {
    const Json info = Json::parse(R"({"sessionId":"s-1","placeId":123,"gameId":null,"expectedPlaceIds":[5],
                                      "projectName":"Car Steal","serverVersion":"7.4.0","protocolVersion":4})");
    RojoServe as_json(0, {{"CORVANTA_ROJO_INFO", info.dump()}});
    RojoServe as_msgpack(0, {{"CORVANTA_ROJO_INFO", info.dump()}, {"CORVANTA_ROJO_FORMAT", "msgpack"}});
    // The limit is inclusive: with a pad of 65536 the server is listed, with 65537 it is refused,
    // whether the answer is JSON or MessagePack.
    RojoServe at_limit(0, {{"CORVANTA_ROJO_PAD", "65536"}});
    RojoServe over_limit(0, {{"CORVANTA_ROJO_PAD", "65537"}});
    RojoServe over_limit_packed(0, {{"CORVANTA_ROJO_PAD", "65537"}, {"CORVANTA_ROJO_FORMAT", "msgpack"}});
    // Valid JSON is not enough: a missing session id and a null one both disqualify the server.
    RojoServe no_session(0, {{"CORVANTA_ROJO_INFO", R"({"projectName":"x"})"}});
    RojoServe null_session(0, {{"CORVANTA_ROJO_INFO", R"({"sessionId":null})"}});
    for (const RojoServe* serve : {&as_json, &as_msgpack, &at_limit, &over_limit, &over_limit_packed, &no_session, &null_session})
        ASSERT_NE(serve->port(), 0);
    // Its port is left out of the probe list, so it could enter the reply only if a probe followed
    // the redirect below. Its answer is a good one, so nothing else would keep it out.
    RojoServe target(0, {{"CORVANTA_ROJO_INFO", info.dump()}});
    RawServer redirect(http_answer("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(target.port()) +
                                       "/api/rojo",
                                   ""));
    // The body is the same one that as_json is listed for, so the status alone is what refuses
    // this server.
    RawServer bad_status(http_answer("HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/json", info.dump()));
    // A success status without a body has no session id to offer and is refused too.
    RawServer accepted(http_answer("HTTP/1.1 204 No Content\r\nContent-Type: application/json", ""));
    // A content type that is not plain ASCII counts as none, so the MessagePack body is read as JSON.
    const auto packed = Json::to_msgpack(info);
    RawServer odd_type(http_answer("HTTP/1.1 200 OK\r\nContent-Type: application/msgpack\xc3\xa9",
                                   std::string(packed.begin(), packed.end())));
    RawServer silent("", true);

    const std::vector<std::uint16_t> ports{as_json.port(),     as_msgpack.port(), at_limit.port(),   over_limit.port(),
                                           over_limit_packed.port(), no_session.port(), null_session.port(),
                                           redirect.port(),    bad_status.port(), accepted.port(),   odd_type.port(),
                                           silent.port()};
    const auto started = Clock::now();
    const Json reply = status(ports);
    const auto took = Clock::now() - started;

    // Compared as text, so key order counts as well. The numeric ids become strings: placeId 123
    // turns into "123", the null gameId into "", and expectedPlaceIds [5] into ["5"]. Nobody stays
    // connected, so clients is empty.
    const std::string expected = R"({"port":P,"projectName":"Car Steal","sessionId":"s-1","serverVersion":"7.4.0",)"
                                 R"("protocolVersion":4,"placeId":"123","gameId":"","expectedPlaceIds":["5"],"clients":[]})";
    // The first capital P in the template is the placeholder after "port":, ahead of the ones in
    // "projectName" values or later keys, so replacing one character is enough.
    const auto with_port = [&](std::uint16_t port) {
        std::string text = expected;
        text.replace(text.find('P'), 1, std::to_string(port));
        return text;
    };
    ASSERT_NE(server_on(reply, as_json.port()), nullptr);
    EXPECT_EQ(server_on(reply, as_json.port())->dump(), with_port(as_json.port()));
    ASSERT_NE(server_on(reply, as_msgpack.port()), nullptr);
    EXPECT_EQ(server_on(reply, as_msgpack.port())->dump(), with_port(as_msgpack.port()));
    EXPECT_NE(server_on(reply, at_limit.port()), nullptr);
    for (std::uint16_t refused : {over_limit.port(), over_limit_packed.port(), no_session.port(), null_session.port(),
                                  redirect.port(), bad_status.port(), accepted.port(), odd_type.port(), silent.port()})
        EXPECT_EQ(server_on(reply, refused), nullptr) << refused;
    EXPECT_EQ(server_on(reply, target.port()), nullptr);

    // The probe list: the defaults, then the discovered ports in ascending order.
    std::vector<std::uint16_t> sorted = ports;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::uint16_t> listed = reply.at("ports").get<std::vector<std::uint16_t>>();
    EXPECT_EQ(std::vector<std::uint16_t>(listed.begin(), listed.begin() + 4), (std::vector<std::uint16_t>{34872, 34873, 34874, 34875}));
    // The whole tail must match: the list names the ports that were probed, including those whose
    // servers were refused.
    EXPECT_EQ(std::vector<std::uint16_t>(listed.begin() + 4, listed.end()), sorted);
    // Only the silent server waits out the time-out.
    EXPECT_GE(took, 1150ms);
    EXPECT_LT(took, test::ceiling(10s));
}

TEST_F(RojoTest, PluginSettingsAreSearchedOnceThenFollowedByTheirLastWrite) {
    const auto roblox = temp / "Roblox";
    // A decoy: neither the folder name nor the key prefix is Rojo's, so its true must not be
    // picked up.
    test::file_write(roblox / "InstalledPlugins" / "other" / "settings.json", R"({"Other_autoReconnect":true})");
    test::file_write(roblox / "abc" / "InstalledPlugins" / "rojo" / "settings.json", R"({"Rojo_autoReconnect":true})");
    const auto numbered = roblox / "123" / "InstalledPlugins" / "rojo" / "settings.json";
    test::file_write(numbered, R"({"Rojo_autoReconnect":"yes"})");
    // Three files could answer, and only the one under the numbered folder gives false: its "yes"
    // is not a boolean true, yet the key is present, so the file still counts. The file under
    // "abc" holds true and is passed over.
    EXPECT_EQ(host::rojo_plugin_settings_lookup(cache, temp.path()), Json::parse(R"({"autoReconnect":false})"));
    EXPECT_EQ(cache.path, numbered);

    // A newer write is read again in place.
    test::file_write(numbered, R"({"Rojo_autoReconnect":true})");
    // The time is moved ten seconds ahead by hand, because two quick writes can carry the same
    // time on a coarse file clock and the change would go unnoticed.
    const auto first = std::filesystem::last_write_time(numbered) + 10s;
    std::filesystem::last_write_time(numbered, first);
    EXPECT_EQ(host::rojo_plugin_settings_lookup(cache, temp.path()), Json::parse(R"({"autoReconnect":true})"));

    // The same last write keeps the cached value, whatever the file holds now.
    test::file_write(numbered, R"({"Rojo_autoReconnect":false})");
    // Writing the file moved its time, so the earlier value is put back; otherwise the lookup
    // would see a change and read false.
    std::filesystem::last_write_time(numbered, first);
    EXPECT_EQ(host::rojo_plugin_settings_lookup(cache, temp.path()), Json::parse(R"({"autoReconnect":true})"));

    // A file that loses the key leads to a fresh search.
    test::file_write(numbered, R"({"Other":1})");
    // The rewrite just above left the current time on the numbered file, not the cached one ten
    // seconds ahead, so it is read again and found without the key. The search then accepts rojo2,
    // directly under InstalledPlugins, so the folder need not be named exactly "rojo".
    test::file_write(roblox / "InstalledPlugins" / "rojo2" / "settings.json", R"({"Rojo_autoReconnect":false,"x":[]})");
    EXPECT_EQ(host::rojo_plugin_settings_lookup(cache, temp.path()), Json::parse(R"({"autoReconnect":false})"));
    EXPECT_EQ(cache.path, roblox / "InstalledPlugins" / "rojo2" / "settings.json");

    std::filesystem::remove_all(roblox);
    EXPECT_EQ(host::rojo_plugin_settings_lookup(cache, temp.path()), nullptr);
    // A search that finds nothing also clears the remembered path, so the cache does not point at
    // a deleted file.
    EXPECT_FALSE(cache.path);
    EXPECT_EQ(status().at("settings"), nullptr);
}

TEST_F(RojoTest, ToggleChecksComeInOrderBeforeAnyWindowIsTouched) {
    const Json nothing = Json{{"ok", false}, {"error", "no Studio window and Rojo server to act on"}};
    // The chord "Ctrl+" is broken too, yet the answer is about the missing port: the payload is
    // checked before the chord is parsed. The next case shows that hwnd 0 counts as no window.
    EXPECT_EQ(toggle(Json::parse(R"({"hwnd":4194305})"), "Ctrl+"), nothing);
    EXPECT_EQ(toggle(Json::parse(R"({"hwnd":0,"port":34873})"), ""), nothing);
    // Numbers must be JSON numbers, a port may not exceed 65535, and the payload must be an
    // object: a string handle, 65536 and an array all get the same answer.
    EXPECT_EQ(toggle(Json::parse(R"({"hwnd":"4194305","port":34873})"), "Ctrl+R"), nothing);
    EXPECT_EQ(toggle(Json::parse(R"({"hwnd":4194305,"port":65536})"), "Ctrl+R"), nothing);
    EXPECT_EQ(toggle(Json::parse("[4194305,34873]"), "Ctrl+R"), nothing);
    // A chord that does not parse is answered even when the window is long gone.
    EXPECT_EQ(toggle(Json::parse(R"({"hwnd":4194305,"port":34873})"), "Ctrl+R+T").dump(),
              R"({"ok":false,"error":"Corvanta cannot type \"Ctrl+R+T\" — check the Rojo shortcut in settings."})");
    // These payloads and chords pass the earlier checks, so the window lookup decides. A handle of
    // -5 is not zero and gets this far, and an empty chord is not treated as one that fails to
    // parse.
    const Json gone = Json{{"ok", false}, {"error", "That Studio window has gone."}};
    EXPECT_EQ(toggle(Json::parse(R"({"hwnd":4194305,"port":34873})"), "Ctrl+R"), gone);
    EXPECT_EQ(toggle(Json::parse(R"({"hwnd":-5,"port":34873})"), "Ctrl+R"), gone);
    EXPECT_EQ(toggle(Json::parse(R"({"hwnd":4194305,"port":34873})"), ""), gone);
}

// Both commands through the router, the chord taken from the settings: as stored for the status,
// trimmed for the toggle.
class RojoCommands : public ::testing::Test {
protected:
    RojoCommands() {
        app.state = std::make_shared<app::State>();
        app.state->settings = host::SettingsStore::load(temp / "settings.json");
        app.runtime = std::make_unique<app::Runtime>();
        // The router is built on the runtime, so that comes first; the commands are installed
        // last, once the settings and the router are in place.
        app.router = std::make_unique<app::Router>(*app.runtime);
        app::commands_install(app);
    }

    std::pair<bool, Json> call(const std::string& name, Json args) {
        // Shared with the callback so that the promise lives as long as either side needs it. A
        // resolved reply is JSON text and is parsed; a rejected one is kept as a plain string, and
        // the bool tells them apart.
        auto answered = std::make_shared<std::promise<std::pair<bool, Json>>>();
        auto future = answered->get_future();
        auto reply = platform::PageReply::to_function([answered](bool resolved, std::string text) {
            answered->set_value({resolved, resolved ? Json::parse(text) : Json(text)});
        });
        EXPECT_TRUE(app.router->route(app::CommandCall{name, std::move(args), "main", reply}));
        EXPECT_EQ(future.wait_for(test::ceiling(20s)), std::future_status::ready) << name;
        return future.get();
    }

    test::TempFolder temp;
    // Points the commands at the empty temp folder, so plugin settings of the machine cannot leak
    // in and "settings" is null. The application is declared after it and therefore goes first,
    // while folder and variable are still in place.
    test::EnvOverride local{"LOCALAPPDATA", temp.path().c_str()};
    app::Application app;
};

TEST_F(RojoCommands, StatusAndToggleAnswerWithTheSettingsChord) {
    const auto [listed, status] = call("rojo_status", Json::object());
    ASSERT_TRUE(listed) << status.dump();
    EXPECT_EQ(status.at("chord"), "Ctrl+Alt+Shift+R");
    EXPECT_EQ(status.at("settings"), nullptr);
    // Reads the first four keys in turn, so the order in which the reply lists them is fixed as
    // well.
    EXPECT_EQ(std::vector<std::string>({"servers", "ports", "settings", "chord"}),
              (std::vector<std::string>{status.begin().key(), std::next(status.begin()).key(),
                                        std::next(status.begin(), 2).key(), std::next(status.begin(), 3).key()}));

    app.state->settings->put_key("rojoChord", " Ctrl++R ");
    EXPECT_EQ(call("rojo_status", Json::object()).second.at("chord"), " Ctrl++R ");
    // The payload is valid, so the chord check is reached, and the error quotes "Ctrl++R" without
    // the stored outer spaces.
    EXPECT_EQ(call("rojo_toggle", {{"payload", {{"hwnd", 4194305}, {"port", 34873}}}}).second.at("error"),
              "Corvanta cannot type \"Ctrl++R\" \u2014 check the Rojo shortcut in settings.");
    // A payload of the wrong type still resolves, with an ordinary failure reply; leaving the
    // payload out altogether, as below, rejects the command.
    EXPECT_EQ(call("rojo_toggle", {{"payload", "none"}}).second,
              core::rojo_toggle_failed(core::rojo_nothing_to_act_on));
    EXPECT_FALSE(call("rojo_toggle", Json::object()).first);
}

// The stand-in Studio window on the test display, with its key and connection lines.
class XFocusRojoToggle : public RojoTest {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display";
    }

    // Returns only after the window has printed its "ready" line, so a toggle cannot run before
    // there is a window to find. DISPLAY is known to be set, because SetUp skips the test
    // otherwise.
    std::unique_ptr<test::LineChild> window_start(std::vector<std::string> args) {
        std::vector<std::pair<std::string, std::string>> env{{"DISPLAY", std::getenv("DISPLAY")}};
        if (const char* authority = std::getenv("XAUTHORITY"))
            env.emplace_back("XAUTHORITY", authority);
        auto child = std::make_unique<test::LineChild>(
            test::spawn_of(CORVANTA_FAKE_STUDIO_WINDOW, std::move(args), std::move(env)), test::LineChild::Held::Direct);
        const auto ready = child->until([](const std::string& line) { return line.starts_with("ready "); });
        if (!ready)
            throw std::runtime_error("the stand-in window did not map");
        // "ready " is six characters and the handle follows. Each start overwrites m_handle, so
        // payload() aims at the window started last.
        m_handle = std::stoll(ready->substr(6));
        return child;
    }

    // Collects up to `count` key lines and passes over others. If the lines stop early it returns
    // what it has, so the caller's comparison fails with the list shown.
    std::vector<std::string> keys_logged(test::LineChild& window, std::size_t count) {
        std::vector<std::string> keys;
        while (keys.size() < count) {
            const auto line = window.until([](const std::string& text) {
                return text.starts_with("press ") || text.starts_with("release ");
            });
            if (!line)
                break;
            keys.push_back(*line);
        }
        return keys;
    }

    Json payload(int pid, std::uint16_t port, const char* want) const {
        return Json{{"hwnd", m_handle}, {"pid", pid}, {"port", port}, {"want", want}};
    }

    std::int64_t m_handle = 0;
};

TEST_F(XFocusRojoToggle, ChordIsTypedInOrderAndTheConnectionSeenAtTheNextCheck) {
    Listener rojo;
    auto window = window_start({"--rojo-port", std::to_string(rojo.port()), "--chord-keys", "Control_L,Shift_L,F5",
                                "--connect-delay", "1"});
    const auto started = Clock::now();
    // Case and spaces in the chord do not matter for typing, but the reply echoes it exactly as
    // given. Keys go down in chord order and come up in reverse.
    const Json reply = toggle(payload(window->pid(), rojo.port(), "connect"), "ctrl + SHIFT + f5");
    const auto took = Clock::now() - started;
    EXPECT_EQ(reply, (Json{{"ok", true}, {"chord", "ctrl + SHIFT + f5"}, {"port", rojo.port()}, {"connected", true}}));
    EXPECT_EQ(keys_logged(*window, 6), (std::vector<std::string>{"press Control_L", "press Shift_L", "press F5",
                                                                 "release F5", "release Shift_L", "release Control_L"}));
    // Checks come every 400 ms: the connection made after 1 s shows at the third.
    EXPECT_GE(took, 1150ms);
    EXPECT_LT(took, 1200ms + test::ceiling(800ms));
}

TEST_F(XFocusRojoToggle, ConnectionThatNeverComesIsReportedAfterFiveSeconds) {
    Listener rojo;
    // The window waits for Control, Alt and F6 while the toggle types Ctrl+Shift+F5, so the keys
    // arrive but no connection is made.
    auto window = window_start({"--rojo-port", std::to_string(rojo.port()), "--chord-keys", "Control_L,Alt_L,F6"});
    const auto started = Clock::now();
    const Json reply = toggle(payload(window->pid(), rojo.port(), "connect"), "Ctrl+Shift+F5");
    const auto took = Clock::now() - started;
    EXPECT_EQ(reply.at("ok"), false);
    // "sent" separates this failure from those found before typing: the six events below, three
    // presses and three releases, show that the chord did go out.
    EXPECT_EQ(reply.at("sent"), true);
    EXPECT_EQ(reply.at("chord"), "Ctrl+Shift+F5");
    EXPECT_EQ(reply.at("error"), core::rojo_toggle_unseen("Ctrl+Shift+F5", true).at("error"));
    EXPECT_EQ(keys_logged(*window, 6).size(), 6u);
    // Never before its five seconds; how far past them depends on how long each table read takes.
    EXPECT_GE(took, 5s);
    EXPECT_LT(took, 5s + test::ceiling(1500ms));
}

TEST_F(XFocusRojoToggle, DisconnectingSeesTheConnectionGo) {
    Listener rojo;
    auto window = window_start({"--rojo-port", std::to_string(rojo.port()), "--chord-keys", "Control_L,Alt_L,Shift_L,r"});
    EXPECT_EQ(toggle(payload(window->pid(), rojo.port(), "connect"), "Ctrl+Alt+Shift+R").at("connected"), true);
    EXPECT_EQ(keys_logged(*window, 8),
              (std::vector<std::string>{"press Control_L", "press Alt_L", "press Shift_L", "press r", "release r",
                                        "release Shift_L", "release Alt_L", "release Control_L"}));
    // The same chord is typed again, now wanting the opposite. With "disconnect" the toggle
    // succeeds when the connection is gone, so ok is true although connected is false.
    EXPECT_EQ(toggle(payload(window->pid(), rojo.port(), "disconnect"), "Ctrl+Alt+Shift+R"),
              (Json{{"ok", true}, {"chord", "Ctrl+Alt+Shift+R"}, {"port", rojo.port()}, {"connected", false}}));
}

TEST_F(XFocusRojoToggle, DialogInFrontOrAnotherProgramsWindowGetsNoKey) {
    Listener rojo;
    auto window = window_start({"--dialog"});
    // Waits for the dialog to be up; a toggle before that would find nothing in front of the
    // window and type the chord.
    EXPECT_TRUE(window->until([](const std::string& line) { return line.starts_with("dialog "); }));
    EXPECT_EQ(toggle(payload(window->pid(), rojo.port(), "connect"), "Ctrl+R"),
              core::rojo_toggle_failed(core::rojo_dialog_in_front));

    // Starting this window replaces m_handle, so the dialog case has to come before it. The handle
    // and pid are real, but a class other than Studio's gets the same answer as a window that has
    // gone.
    auto other = window_start({"--class", "XTerm"});
    EXPECT_EQ(toggle(payload(other->pid(), rojo.port(), "connect"), "Ctrl+R"),
              core::rojo_toggle_failed(core::rojo_window_gone));
    // An empty chord does not get round this check: the window is judged before the step that
    // would only bring it forward.
    EXPECT_EQ(toggle(payload(other->pid(), rojo.port(), "connect"), ""),
              core::rojo_toggle_failed(core::rojo_window_gone));
    // Neither window got a key: the first key event would have come long before now.
    EXPECT_FALSE(window->until([](const std::string& line) { return line.starts_with("press "); }, 300ms));
    EXPECT_FALSE(other->until([](const std::string& line) { return line.starts_with("press "); }, 300ms));
}

TEST_F(XFocusRojoToggle, KeyMissingFromTheKeyboardTypesNothingAtAll) {
    // The test display's keyboard has no F13 to F24.
    Listener rojo;
    auto window = window_start({});
    EXPECT_EQ(toggle(payload(window->pid(), rojo.port(), "connect"), "Ctrl+F13"),
              core::rojo_toggle_failed(core::rojo_not_in_front));
    // Control is on the keyboard, yet not even its press is seen: the whole chord must be
    // available before the first key goes down, so no modifier is left held.
    EXPECT_FALSE(window->until([](const std::string& line) { return line.starts_with("press "); }, 300ms));
}

TEST_F(XFocusRojoToggle, EmptyChordOnlyBringsTheWindowForward) {
    Listener rojo;
    auto window = window_start({});
    EXPECT_EQ(toggle(payload(window->pid(), rojo.port(), "connect"), "").dump(),
              R"({"ok":false,"focused":true,"error":"No Rojo shortcut is set in Corvanta, so Studio was only brought forward."})");
    // ok is false because nothing was toggled, so the focus is checked on the window itself and
    // not taken from the reply.
    EXPECT_TRUE(platform::window_focused(m_handle));
}

}  // namespace rojo_test
}  // namespace
