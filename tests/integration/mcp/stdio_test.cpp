// The built tool server as a child process, against a bridge of the test's own: a Unix socket
// that reads the request lines and answers only when the test says so.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/json.hpp"
#include "platform/base/self.hpp"
#include "tests/integration/test_support.hpp"

// Plays both neighbours of the program under test: the client on its standard streams and the
// bridge on a Unix socket. A test builds the temporary folder, then the bridge, then the server,
// because the server is started with the path of the file the bridge wrote. A tool call sent on
// the pipe shows up as a connection at the bridge, and the test holds it open until it chooses to
// answer, so overlap between calls is forced and not left to timing. Reads are preceded by a
// bounded poll, so a missing line becomes a null value or fd -1 for the test to check.
extern char** environ;

namespace {
namespace stdio_test {

using corvanta::core::Json;
namespace test = corvanta::test;
using namespace std::chrono_literals;

// End of file and hang-up also count as readable, since poll reports them too; closed() and
// finish() rely on that to see the other side go. A limit of 0 only looks at the present state.
bool readable(int fd, std::chrono::milliseconds limit) {
    pollfd wait{fd, POLLIN, 0};
    return ::poll(&wait, 1, static_cast<int>(limit.count())) > 0;
}

void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // The peer may already have closed, as after a cancelled call. MSG_NOSIGNAL turns the
        // SIGPIPE that would end the test process into a failed send, which ends the loop quietly.
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// A dashboard stand-in that speaks the wire: every connection's request line is read, and the
// answer is sent when the test chooses.
class SlowBridge {
public:
    explicit SlowBridge(const test::TempFolder& folder) : m_path((folder / "bridge").string()) {
        // Close-on-exec keeps the spawned tool server from inheriting the listener; accepted
        // connections get the same flag in next().
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The backlog lets clients connect before next() accepts them. They wait there, and that
        // is what knocking() sees.
        EXPECT_EQ(::listen(m_listener, 64), 0);
        file = folder / "bridge.json";
        // Written only once the socket listens, so a server that reads this file finds an endpoint
        // it can connect to.
        test::file_write(file, R"({"protocol":1,"endpoint":")" + m_path + R"(","token":"t","pid":1})");
    }
    ~SlowBridge() {
        for (auto& peer : m_peers)
            ::close(peer.fd);
        ::close(m_listener);
    }

    // Copies share one descriptor. The bridge keeps a copy of each accepted peer and closes it in
    // its destructor, so a test must neither close fd itself nor use it after the bridge is gone.
    struct Peer {
        int fd = -1;
        Json request;
    };

    // The next connection and its request line; fd -1 when none came in time.
    Peer next(std::chrono::milliseconds limit = test::ceiling(5s)) {
        if (!readable(m_listener, limit))
            return {};
        Peer peer{::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC), nullptr};
        std::string line;
        char byte = 0;
        // Reading byte by byte stops exactly after the newline, so nothing later is swallowed and
        // closed() can judge by the very next read. The limit applies to each byte, not to the
        // whole line.
        while (readable(peer.fd, test::ceiling(5s)) && ::read(peer.fd, &byte, 1) == 1 && byte != '\n')
            line += byte;
        peer.request = Json::parse(line, nullptr, false);
        m_peers.push_back(peer);
        return peer;
    }

    // Whether a client is waiting to be accepted right now.
    bool knocking() { return readable(m_listener, 0ms); }

    static void answer(const Peer& peer, const Json& answer) { send_all(peer.fd, answer.dump() + "\n"); }

    // Whether the tool server closed its end within `limit`.
    static bool closed(const Peer& peer, std::chrono::milliseconds limit = test::ceiling(5s)) {
        char byte = 0;
        // A stray byte from the server gives false as well: only end of file, a read of 0, counts
        // as closed.
        return readable(peer.fd, limit) && ::read(peer.fd, &byte, 1) == 0;
    }

    std::filesystem::path file;

private:
    std::string m_path;
    int m_listener = -1;
    std::vector<Peer> m_peers;
};

// `corvanta --mcp-stdio` with its standard input and output on pipes.
class ToolServer {
public:
    explicit ToolServer(const std::filesystem::path& bridge_file) {
        int in[2];
        int out[2];
        // Without close-on-exec the child would keep its own copy of the write end of its input
        // and never see that input end. The dup2 actions below clear the flag on descriptors 0 and
        // 1.
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            // An inherited entry is dropped so that the variable appears once, with this test's
            // path.
            if (std::string_view(*entry).rfind("CORVANTA_BRIDGE_FILE=", 0) != 0)
                variables.emplace_back(*entry);
        }
        variables.push_back("CORVANTA_BRIDGE_FILE=" + bridge_file.string());
        // The pointers are taken only after the last string is added, because growing the vector
        // moves the strings and would leave earlier pointers dangling.
        std::vector<char*> env;
        for (auto& variable : variables)
            env.push_back(variable.data());
        env.push_back(nullptr);
        const std::string program = (corvanta::platform::executable_dir() / ".." / "app" / "corvanta").string();
        char switch_text[] = "--mcp-stdio";
        char* argv[] = {const_cast<char*>(program.c_str()), switch_text, nullptr};
        EXPECT_EQ(::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, env.data()), 0) << program;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // Only the parent's ends remain open here. Had the write end of the output stayed open
        // too, m_out would never reach end of file and finish() could not see the child stop.
        m_in = in[1];
        m_out = out[0];
    }
    // A failed ASSERT leaves a test before finish(), so a child that has not been reaped is killed
    // and waited for here.
    ~ToolServer() {
        if (m_in >= 0)
            ::close(m_in);
        ::close(m_out);
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t written = ::write(m_in, bytes.data(), bytes.size());
            ASSERT_GT(written, 0);
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    // The next answer line, parsed; null when none came in time or output ended.
    Json next(std::chrono::milliseconds limit = test::ceiling(5s)) {
        for (;;) {
            // One read may bring several lines, so buffered ones are handed out first and the
            // remainder stays for later calls. The limit below starts afresh with each read.
            if (auto end = m_buffer.find('\n'); end != std::string::npos) {
                Json line = Json::parse(m_buffer.substr(0, end), nullptr, false);
                m_buffer.erase(0, end + 1);
                return line;
            }
            char chunk[65536];
            if (!readable(m_out, limit))
                return nullptr;
            ssize_t got = ::read(m_out, chunk, sizeof chunk);
            if (got <= 0)
                return nullptr;
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }

    void close_input() {
        if (m_in >= 0)
            ::close(m_in);
        // The -1 makes a second call harmless: finish() and the destructor may both follow an
        // explicit close_input().
        m_in = -1;
    }

    // Closes standard input; the exit code once output has ended, or -1 when it does not end in time.
    int finish(std::chrono::milliseconds limit) {
        close_input();
        char chunk[4096];
        while (readable(m_out, limit)) {
            ssize_t got = ::read(m_out, chunk, sizeof chunk);
            if (got <= 0)
                break;
            // Output that next() has not taken is kept, so rest() can show whether anything
            // unexpected came before the end.
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
        if (!m_buffer.empty() && m_buffer.find('\n') == std::string::npos)
            return -1;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == 0) {
            // Output ended, so the process is on its way out.
            ::waitpid(m_pid, &status, 0);
        }
        // The process has been reaped and its number may be reused, so the destructor must not
        // signal it.
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string rest() const { return m_buffer; }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

// The id is pasted in as raw JSON: 1 gives a number, while a string id must bring its own quotes,
// as "\"gone\"" does.
std::string call_line(const std::string& id, const std::string& tool = "corvanta_list") {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":{}}})" + "\n";
}

std::string ping_line(const std::string& id) { return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})" + "\n"; }

// One reply serves each call, since each has its own connection. The client sees only the data
// part, as indented text.
const Json k_listed = Json::parse(R"({"ok":true,"data":{"tiles":[]},"error":null,"id":1})");


TEST(ToolServerProcess, PingIsAnsweredWhileACallWaitsAndACancelledCallIsNeverAnswered) {
    test::TempFolder folder;
    SlowBridge bridge(folder);
    ToolServer server(bridge.file);

    server.send(call_line("1"));
    auto slow = bridge.next();
    ASSERT_GE(slow.fd, 0) << "the call never reached the bridge";
    EXPECT_EQ(slow.request["cmd"], "list");
    server.send(ping_line("2"));
    // The bridge has not answered yet, so a server that handled one line at a time would let this
    // time out and give null.
    EXPECT_EQ(server.next(), Json::parse(R"({"jsonrpc":"2.0","id":2,"result":{}})")) << "the ping waited for the call";
    SlowBridge::answer(slow, k_listed);
    Json answered = server.next();
    EXPECT_EQ(answered["id"], 1);
    EXPECT_EQ(answered["result"]["content"][0]["text"], "{\n  \"tiles\": []\n}");

    server.send(call_line("\"gone\""));
    auto cancelled = bridge.next();
    ASSERT_GE(cancelled.fd, 0);
    server.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"gone","reason":"user"}})"
                "\n");
    // Checked before the late answer is sent, so the close can only come from the cancellation.
    EXPECT_TRUE(SlowBridge::closed(cancelled)) << "the bridge exchange of a cancelled call is abandoned";
    SlowBridge::answer(cancelled, k_listed);
    server.send(ping_line("3"));
    // Output keeps its order, so an answer for the cancelled call written earlier would be read
    // here in place of id 3.
    EXPECT_EQ(server.next()["id"], 3) << "nothing for the cancelled call comes before the next answer";
    EXPECT_EQ(server.finish(test::ceiling(10s)), 0);
    EXPECT_EQ(server.rest(), "") << "nor after it";
}

TEST(ToolServerProcess, CallsBeyondTheBoundWaitTheirTurnAndAreAllAnswered) {
    test::TempFolder folder;
    SlowBridge bridge(folder);
    ToolServer server(bridge.file);
    std::string calls;
    for (int id = 1; id <= 17; ++id)
        calls += call_line(std::to_string(id));
    server.send(calls);
    std::vector<SlowBridge::Peer> running;
    // Sixteen connections are taken and none is answered, which fills every slot and leaves the
    // seventeenth call queued.
    for (int i = 0; i < 16; ++i) {
        running.push_back(bridge.next());
        ASSERT_GE(running.back().fd, 0) << i;
    }
    // Once the ping is answered every line before it has been taken, so a seventeenth call
    // started at once would be at the bridge already.
    server.send(ping_line("100"));
    EXPECT_EQ(server.next()["id"], 100);
    EXPECT_FALSE(bridge.knocking()) << "more than 16 calls at once";

    // Exactly one slot is freed, so the next connection has to be the queued call.
    SlowBridge::answer(running[0], k_listed);
    auto seventeenth = bridge.next();
    ASSERT_GE(seventeenth.fd, 0) << "the queued call never started";
    running.push_back(seventeenth);
    for (std::size_t i = 1; i < running.size(); ++i)
        SlowBridge::answer(running[i], k_listed);
    // Answers may come in any order. Seventeen distinct integers with 1 as the lowest and 17 as
    // the highest can only be 1 to 17, each answered once.
    std::set<int> ids;
    for (int i = 0; i < 17; ++i) {
        Json answer = server.next();
        ASSERT_TRUE(answer.is_object()) << i;
        EXPECT_EQ(answer["result"]["isError"], false);
        ids.insert(answer["id"].get<int>());
    }
    EXPECT_EQ(ids.size(), 17u);
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), 17);
}

TEST(ToolServerProcess, BadLinesAreAnsweredAndTheSessionGoesOn) {
    test::TempFolder folder;
    SlowBridge bridge(folder);
    ToolServer server(bridge.file);
    // The id is null in each of these errors, even where the bad line carried a usable one, as in
    // the batch holding id 1.
    auto error = [](int code, const std::string& message) {
        return Json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", code}, {"message", message}}}};
    };
    // The first line is 9437184 bytes, over the limit of 8388608. In the second, \xc3 opens a
    // two-byte UTF-8 sequence that \x28 cannot complete.
    struct Case {
        std::string line;
        Json answer;
    } cases[] = {
        {std::string(9 * 1024 * 1024, 'x'), error(-32700, "parse error: the line is longer than 8388608 bytes")},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xc3\x28\"}", error(-32700, "parse error: the line is not valid UTF-8")},
        {"{", error(-32700, "parse error")},
        {"[ ]", error(-32600, "invalid request: batches are not accepted")},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", error(-32600, "invalid request: batches are not accepted")},
        {"3", error(-32600, "invalid request: a message is a JSON object")},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", error(-32600, "invalid request: the id must be a string or an integer")},
        {R"({"id":1.5,"jsonrpc":"2.0","method":"ping"})", error(-32600, "invalid request: the id must be a string or an integer")},
    };
    for (const auto& c : cases) {
        // The ping travels right behind the bad line, so its answer shows that reading resumed at
        // the correct newline, even after the oversized line.
        server.send(c.line + "\n" + ping_line("\"after\""));
        // Only the first 60 characters go into a failure message, which keeps the 9 MiB line out
        // of the log.
        EXPECT_EQ(server.next(test::ceiling(10s)), c.answer) << c.line.substr(0, 60);
        EXPECT_EQ(server.next(), Json::parse(R"({"jsonrpc":"2.0","id":"after","result":{}})")) << c.line.substr(0, 60);
    }
    EXPECT_EQ(server.finish(test::ceiling(10s)), 0);
    EXPECT_EQ(server.rest(), "");
}

TEST(ToolServerProcess, EndOfInputLetsTheCallsInFlightAnswerWithinABound) {
    test::TempFolder folder;
    SlowBridge bridge(folder);
    {
        ToolServer server(bridge.file);
        server.send(call_line("1"));
        auto peer = bridge.next();
        ASSERT_GE(peer.fd, 0);
        // The answer comes after standard input has ended.
        server.close_input();
        SlowBridge::answer(peer, k_listed);
        EXPECT_EQ(server.next()["id"], 1);
        EXPECT_EQ(server.finish(test::ceiling(10s)), 0);
    }
    {
        ToolServer server(bridge.file);
        server.send(call_line("2"));
        auto peer = bridge.next();
        ASSERT_GE(peer.fd, 0);
        // Taken before finish() closes the input, so the measured time covers the whole wait after
        // end of input.
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(server.finish(test::ceiling(20s)), 0) << "a call that never answers does not keep the process";
        auto took = std::chrono::steady_clock::now() - started;
        // The lower bound shows that the pending call was given its time; an immediate exit would
        // fail here.
        EXPECT_GE(took, 2s);
        // The two seconds are the program's own wait; only the slack over it stretches.
        EXPECT_LT(took, 2s + test::ceiling(8s));
        EXPECT_EQ(server.rest(), "");
        // The bridge never answered, so this end of file comes from the server's side giving up
        // the connection.
        EXPECT_TRUE(SlowBridge::closed(peer));
    }
}

}  // namespace stdio_test
}  // namespace
