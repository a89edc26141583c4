// Health checks of configured MCP servers, end to end through `mcp_probe`: a real server from npm
// started by path, stand-ins that misbehave on their standard streams (and one that leaves
// processes behind, which must end with the check), and a loopback HTTP server.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>  // Asio 1.74's awaitable.hpp uses std::exchange without it
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"
#include "host/integrations/mcp/keys.hpp"
#include "host/integrations/mcp/parked.hpp"
#include "host/integrations/mcp/probe.hpp"
#include "host/integrations/mcp/scopes.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
namespace asio = boost::asio;
using asio::ip::tcp;
using core::Json;
using core::McpScope;
using test::EnvOverride;
using test::TempFolder;

namespace {

const std::string k_stub = std::string(CORVANTA_TEST_SUPPORT) + "/mcp-stub-server";

// Two threads run the io_context that carries the probe's coroutine, and a separate pool takes the
// work the probe hands over as blocking, so the test thread can wait on a future while both go on.
// Member order matters: `temp` comes first because the overrides and `project` take their paths
// from it, and `io` precedes `guard`, which is built from its executor.
class McpProbe : public ::testing::Test {
protected:
    McpProbe() : guard(io.get_executor()) {
        // The guard keeps run() from returning while nothing is queued, so the threads are still
        // there when a test starts its first check. They start in the body, once the members they
        // use have been built.
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([this] { io.run(); });
    }
    ~McpProbe() override {
        // Dropping the guard and stopping the context makes run() return even when a check is
        // unfinished. The threads must be joined before their vector goes, since destroying a
        // joinable std::thread ends the program.
        guard.reset();
        io.stop();
        for (auto& thread : threads)
            thread.join();
        // Lets work already posted to the pool finish while `io` and the temporary folder still
        // exist; members are destroyed only after this body.
        blocking.join();
    }

    TempFolder temp;
    EnvOverride config{"CLAUDE_CONFIG_DIR", (temp / "claude").c_str()};
    EnvOverride appdata{"APPDATA", (temp / "appdata").c_str()};
    EnvOverride local{"LOCALAPPDATA", (temp / "local").c_str()};
    // Only a path. The fixture creates no folder here, so a test that needs the folder to exist
    // makes it first.
    std::string project = (temp / "p").string();

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard;
    std::vector<std::thread> threads;
    asio::thread_pool blocking{2};

    // Writes the entry the way the application does. ASSERT_TRUE leaves only this helper, so after
    // a failed write the test is marked failed but its body goes on.
    void server(const std::string& name, const Json& entry, McpScope scope = McpScope::User,
                const std::optional<std::string>& in = std::nullopt) {
        ASSERT_TRUE(host::scope_server_write(scope, in, name, entry));
    }

    // Starts a check and returns at once, so a test can watch the system while the probe runs. The
    // completion handler outlives this call, hence the shared promise; an exception from the probe
    // travels through it and is thrown again by get() on the test thread.
    std::future<Json> check_started(host::ProbeRequest request) {
        auto done = std::make_shared<std::promise<Json>>();
        std::future<Json> answer = done->get_future();
        // Blocking work goes to its own pool so that it does not hold up the two threads driving
        // the probe's timers and streams.
        host::BlockingRun run = [this](std::function<void()> work) { asio::post(blocking, std::move(work)); };
        asio::co_spawn(io, host::mcp_probe(std::move(request), std::move(run)),
                       [done](std::exception_ptr failure, Json result) {
                           if (failure)
                               done->set_exception(failure);
                           else
                               done->set_value(std::move(result));
                       });
        return answer;
    }

    // Runs a check to its end on behalf of the test thread. The scope is text here, unlike in
    // `server`, so a test can also pass one that does not exist, such as "User".
    Json check(const std::string& name, std::optional<std::uint64_t> timeout_s = 20, const std::string& scope = "user",
               const std::optional<std::string>& in = std::nullopt, bool approved = false) {
        return check_started({scope, in, name, timeout_s, approved}).get();
    }
};

// Keys in `extra` replace those of the basic entry whole and are not merged. A test that passes
// its own "args" must therefore repeat the mode as the first argument, as the "describe" entry
// does.
Json stub(const std::string& mode, Json extra = Json::object()) {
    Json entry = {{"type", "stdio"}, {"command", k_stub}, {"args", {mode}}};
    for (auto& [key, value] : extra.items())
        entry[key] = value;
    return entry;
}

// Live processes (not zombies) whose environment holds STUB_MARK={mark}.
std::vector<int> marked_processes(const std::string& mark) {
    std::vector<int> found;
    // Compared below with a whole NAME=value entry, so a mark that merely begins with this one
    // does not match.
    const std::string needle = "STUB_MARK=" + mark;
    for (const auto& item : std::filesystem::directory_iterator("/proc")) {
        const std::string name = item.path().filename().string();
        // In /proc the folders of processes are the ones named by digits alone; the rest hold
        // other kernel data.
        if (name.empty() || !std::all_of(name.begin(), name.end(), core::ascii_digit))
            continue;
        const auto stat = test::file_text(item.path() / "stat");
        const auto environ = test::file_text(item.path() / "environ");
        // A process can end between the listing and these reads, and the environment of another
        // user's process may not be readable. Either way it is passed over.
        if (!stat || !environ)
            continue;
        // The state letter stands two places after the parenthesis that closes the command name.
        // The name may itself hold parentheses, so the last one counts: in "42 (a) b) S 1" the
        // search from the end lands before " S".
        const std::size_t close = stat->rfind(')');
        if (close == std::string::npos || close + 2 >= stat->size() || (*stat)[close + 2] == 'Z')
            continue;
        // The environment is a run of entries, each ended by a NUL. With "A=1\0STUB_MARK=x\0" the
        // first entry spans 0 to 3, the second 4 to 15, and `at` becomes 16, the size, which ends
        // the loop.
        std::size_t at = 0;
        while (at < environ->size()) {
            const std::size_t end = environ->find('\0', at);
            const std::string_view pair(environ->data() + at, (end == std::string::npos ? environ->size() : end) - at);
            if (pair == needle)
                found.push_back(std::stoi(name));
            // The last entry may lack its NUL. Without this break, npos + 1 would wrap to 0 and
            // the scan would start over for ever.
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
    }
    return found;
}

// Polls until the condition holds or the limit passes. The condition is tried before the clock, so
// one that already holds succeeds even with a limit of zero, and the steady clock keeps changes of
// the system time out of it.
template <typename Test>
bool wait_until(Test test, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!test()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace

TEST_F(McpProbe, EverythingServerAnswersWithItsThirteenTools) {
    // Needs the npm package installed under the source folder. The tool count, the first tool and
    // the start-up line checked below belong to the installed package, so updating it can call for
    // new values here.
    server("everything", {{"type", "stdio"}, {"command", std::string(CORVANTA_SOURCE_DIR) + "/node_modules/.bin/mcp-server-everything"}});
    const Json result = check("everything", 60);
    ASSERT_EQ(result["state"], "ok") << result.dump();
    EXPECT_EQ(result["serverName"], "mcp-servers/everything");
    EXPECT_TRUE(result["serverVersion"].is_string());
    EXPECT_EQ(result["tools"], 13);
    ASSERT_EQ(result["toolNames"].size(), 13u);
    EXPECT_EQ(result["toolNames"][0], "echo");
    EXPECT_EQ(result["stderr"], "Starting default (STDIO) server...");
    EXPECT_EQ(result["error"], nullptr);
    EXPECT_EQ(result["name"], "everything");
    EXPECT_EQ(result["scope"], "user");
}

TEST_F(McpProbe, BannersAndNotificationsArePassedOverAndStoredKeysReachTheEnvironment) {
    ASSERT_TRUE(host::mcp_key_store("K", "value-from-the-store", std::nullopt));
    // The same name is set in the environment with another value, so the server name below shows
    // which source wins: the stored key.
    EnvOverride shadow{"K", "value-from-the-environment"};
    // The number under IGNORED is not text, and the check must still succeed with it in the entry.
    server("named", stub("ok", {{"env", {{"STUB_NAME", "${K}"}, {"IGNORED", 5}}}}));
    const Json result = check("named");
    ASSERT_EQ(result["state"], "ok") << result.dump();
    EXPECT_EQ(result["serverName"], "value-from-the-store");
    EXPECT_EQ(result["serverVersion"], "1.0.0");
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(result["toolNames"], (Json{"alpha", "beta"}));
    EXPECT_EQ(result["tools"], 2);

    // A 10 MB line on the way is passed over too.
    server("long", stub("long-line"));
    EXPECT_EQ(check("long")["state"], "ok");
}

TEST_F(McpProbe, ArgumentsAndWorkingFolderFollowTheEntry) {
    ASSERT_TRUE(host::mcp_key_store("ARG_KEY", "expanded", std::nullopt));
    std::filesystem::create_directories(project);
    // In this mode the stub reports its working folder and then its arguments as tool names, which
    // is how the test sees what the process was given.
    const Json entry = stub("describe", {{"args", {"describe", "${ARG_KEY}", 5, "plain ${NOT_SET_ANYWHERE}"}}});
    server("here", entry, McpScope::Local, project);
    const Json inside = check("here", 20, "local", project);
    ASSERT_EQ(inside["state"], "ok") << inside.dump();
    // The stored key is filled in, the number 5 is left out because it is not text, and a
    // reference that nothing resolves stays as written.
    EXPECT_EQ(inside["toolNames"], (Json{project, "expanded", "plain ${NOT_SET_ANYWHERE}"}));

    const std::string missing = (temp / "not-there").string();
    server("elsewhere", entry, McpScope::Local, missing);
    // Local entries live in Claude's own file, so one can be stored for a folder that does not
    // exist. The blanks around the path must be trimmed for the entry to be found; the server then
    // starts in the test's current folder instead.
    const Json outside = check("elsewhere", 20, "local", "  " + missing + "\t");
    ASSERT_EQ(outside["state"], "ok") << outside.dump();
    EXPECT_EQ(outside["toolNames"][0], std::filesystem::current_path().string());
}

TEST_F(McpProbe, ServersThatFailTheHandshakeSayHow) {
    struct Case {
        std::string mode;
        std::string state;
        std::string error;
        std::string stderr_text;
    };
    // Three modes fail by themselves and two run out of time; the error sentence is compared
    // whole, including the limit of 1s.
    const std::vector<Case> cases = {
        {"exit", "failed", "it exited without answering. The output below is what it said on the way out.",
         "stub: no configuration found, giving up"},
        {"refuse", "failed", "it refused the handshake: unsupported protocol version (-32602)", ""},
        {"bad-utf8", "failed", "could not read from it: its output is not valid UTF-8", ""},
        {"no-tools", "timeout",
         "it did not finish the handshake within 1s. A first run that has to download the package can take longer than that.", ""},
        {"multiline", "timeout",
         "it did not finish the handshake within 1s. A first run that has to download the package can take longer than that.", ""},
    };
    for (const auto& item : cases) {
        server(item.mode, stub(item.mode));
        // The limit is one second for each case, so the three failures must be noticed before it
        // passes, or their state would read "timeout". The mode doubles as the server's name,
        // which keeps the entries apart in the shared file.
        const Json result = check(item.mode, 1);
        EXPECT_EQ(result["state"], item.state) << item.mode;
        EXPECT_EQ(result["error"], item.error) << item.mode;
        EXPECT_EQ(result["stderr"], item.stderr_text) << item.mode;
        // Whatever the cause, timeouts included, name and tools stay null rather than empty or
        // zero.
        EXPECT_EQ(result["serverName"], nullptr) << item.mode;
        EXPECT_EQ(result["tools"], nullptr) << item.mode;
    }
}

TEST_F(McpProbe, AFloodOnTheErrorStreamKeepsItsLastBytes) {
    server("flood", stub("flood"));
    const Json result = check("flood");
    ASSERT_EQ(result["state"], "ok") << result.dump();
    std::string text;
    for (int n = 0; text.size() < 20000; ++n) {
        std::string number = std::to_string(n);
        text += "line " + std::string(5 - number.size(), '0') + number + "\n";
    }
    EXPECT_EQ(result["stderr"], std::string(core::unicode_trim(text.substr(text.size() - 4000))));
}

TEST_F(McpProbe, AHangingServerEndsWithEverythingItStarted) {
    // Process id and clock reading together make the mark differ between runs, so processes left
    // by another run are not counted.
    const std::string mark = "probe-" + std::to_string(::getpid()) + "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    server("hang", stub("hang", {{"env", {{"STUB_MARK", mark}}}}));
    const auto started = std::chrono::steady_clock::now();
    // Started without waiting, because the processes have to be seen alive before the two seconds
    // are over.
    std::future<Json> answer = check_started({"user", std::nullopt, "hang", 2, false});
    // The sleep that left its session and the one behind the exited shell.
    EXPECT_TRUE(wait_until([&] { return marked_processes(mark).size() == 2; }, test::ceiling(2s)));
    const Json result = answer.get();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result["state"], "timeout");
    EXPECT_EQ(result["error"],
              "it did not finish the handshake within 2s. A first run that has to download the package can take longer than that.");
    EXPECT_EQ(result["stderr"], "stub: waiting forever");
    // Ending the processes has to fit into the margin above the limit; an answer held back by a
    // pipe that a surviving child keeps open would exceed it.
    EXPECT_LT(took, 2s + test::ceiling(600ms));
    // Polled rather than checked once, since a killed process may take a moment to disappear.
    // Zombies do not count as alive here.
    EXPECT_TRUE(wait_until([&] { return marked_processes(mark).empty(); }, test::ceiling(1s))) << marked_processes(mark).size();
}

TEST_F(McpProbe, EntriesThatCannotBeStartedOrFound) {
    server("nothing", {{"type", "stdio"}, {"args", {"x"}}});
    EXPECT_EQ(check("nothing")["error"], "the entry has no command to run.");
    // Without a "type" the entry is treated as a command to run, as the sentence about the search
    // shows.
    server("absent", {{"command", "no-such-mcp-server-here"}});
    const Json absent = check("absent");
    EXPECT_EQ(absent["state"], "failed");
    const std::string text = absent["error"];
    EXPECT_TRUE(text.starts_with("no `no-such-mcp-server-here` found — looked for no-such-mcp-server-here in ")) << text;
    EXPECT_TRUE(text.ends_with(", so nothing would start it.")) << text;
    // The file exists, so finding it succeeds and the failure comes from the attempt to start it,
    // which has a different sentence from a command that was not found.
    const std::filesystem::path plain = temp / "not-runnable";
    test::file_write(plain, "#!/bin/sh\n");
    server("plain", {{"command", plain.string()}});
    const std::string refused = check("plain")["error"];
    EXPECT_TRUE(refused.starts_with("could not start \"" + plain.string() + "\": ")) << refused;
    // The type is judged before the url is used: the sentence speaks of the type, not of a
    // connection that failed.
    server("odd", {{"type", "streamable-http"}, {"url", "http://127.0.0.1:1/"}});
    EXPECT_EQ(check("odd")["error"], "Corvanta does not know how to check a \"streamable-http\" server.");
    server("nowhere", {{"type", "http"}});
    EXPECT_EQ(check("nowhere")["error"], "the entry has no url to reach.");

    // Scope names are case-sensitive. When no entry could be looked up, the answer is the short
    // form with three keys and no name, scope or time; comparing the dump also fixes the order of
    // the keys.
    EXPECT_EQ(check("nothing", 20, "User").dump(),
              R"({"state":"failed","ok":false,"error":"\"User\" is not a scope Claude Code has."})");
    EXPECT_EQ(check("missing").dump(),
              R"({"state":"failed","ok":false,"error":"there is no \"missing\" in user scope any more."})");
    // Only a parked record made without a project matches a blank project.
    ASSERT_TRUE(host::parked_put(McpScope::Local, std::nullopt, "parked", stub("ok")));
    // A parked server can be checked although it is absent from Claude's file, and a project of
    // blanks counts as none.
    EXPECT_EQ(check("parked", 20, "local", "   ")["state"], "ok");
}

TEST_F(McpProbe, ARepositorysServerRunsOnlyOnceConfirmed) {
    server("shared", stub("ok"), McpScope::Project, project);
    const Json unconfirmed = check("shared", 20, "project", project);
    EXPECT_EQ(unconfirmed["state"], "failed");
    // The sentence names the file the entry came from. Unlike the short failures above, this
    // answer also carries the scope, because the entry was found.
    EXPECT_EQ(unconfirmed["error"], "it comes from " + (std::filesystem::path(project) / ".mcp.json").string() +
                                        ", shared with the repository; Corvanta starts it only after you confirm.");
    EXPECT_EQ(unconfirmed["scope"], "project");
    // The same request with only the approval changed now starts the server.
    EXPECT_EQ(check("shared", 20, "project", project, true)["state"], "ok");
}

namespace {

// An HTTP server on 127.0.0.1 that records each request and answers it with `reply`; a reply of
// nothing keeps the connection open and silent until the server ends.
class LoopbackHttp {
public:
    using Reply = std::function<std::optional<std::string>(const std::string& request)>;

    // Port 0 lets the system pick a free port. The acceptor listens as soon as it is built, so
    // `url` is valid and clients can queue before the thread runs. The accept loop is spawned
    // before the thread starts; otherwise run() could find no work and return.
    explicit LoopbackHttp(Reply reply) : m_reply(std::move(reply)), m_acceptor(m_io, {asio::ip::address_v4::loopback(), 0}) {
        asio::co_spawn(m_io, accept_loop(), asio::detached);
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~LoopbackHttp() {
        // Stopping abandons the waiting accept and any held connection. The thread is joined
        // before the members it uses go; the held sockets close with them.
        m_io.stop();
        m_thread.join();
    }

    std::string url(std::string_view path = "/mcp") const {
        return "http://127.0.0.1:" + std::to_string(m_acceptor.local_endpoint().port()) + std::string(path);
    }
    std::vector<std::string> requests() {
        // The server's thread may be adding a request meanwhile, so callers get a copy made under
        // the lock.
        std::lock_guard hold(m_lock);
        return m_requests;
    }

private:
    asio::awaitable<void> accept_loop() {
        for (;;) {
            boost::system::error_code error;
            auto accepting = m_acceptor.async_accept(asio::redirect_error(asio::use_awaitable, error));
            tcp::socket socket = co_await std::move(accepting);
            if (error)
                co_return;
            // Each connection gets its own coroutine, so one that is held silent does not keep
            // later ones from being accepted. The socket is shared because `serve` may hand it to
            // `m_held`.
            asio::co_spawn(m_io, serve(std::make_shared<tcp::socket>(std::move(socket))), asio::detached);
        }
    }

    asio::awaitable<void> serve(std::shared_ptr<tcp::socket> socket) {
        std::string data;
        boost::system::error_code error;
        auto heading = asio::async_read_until(*socket, asio::dynamic_buffer(data), "\r\n\r\n",
                                              asio::redirect_error(asio::use_awaitable, error));
        // Counts the bytes up to and including the blank line. The read may already have taken
        // part of the body, so `data` can be longer than this.
        const std::size_t head = co_await std::move(heading);
        if (error)
            co_return;
        const std::string lowered = core::ascii_lowered(data.substr(0, head));
        std::size_t length = 0;
        // 15 is the length of "content-length:", and stoul skips the blank after it. Without the
        // header the length stays 0 and no body is awaited.
        if (const std::size_t at = lowered.find("content-length:"); at != std::string::npos)
            length = std::stoul(lowered.substr(at + 15));
        // Reads just what is still missing: with a heading of 120 bytes, a length of 50 and 150
        // bytes in hand, 20 more. Asking for more would wait on a client that is itself waiting
        // for the answer.
        if (data.size() < head + length) {
            auto rest = asio::async_read(*socket, asio::dynamic_buffer(data), asio::transfer_exactly(head + length - data.size()),
                                         asio::redirect_error(asio::use_awaitable, error));
            co_await std::move(rest);
        }
        {
            // Recorded before the reply goes out, so a test that has its answer also finds the
            // request in `requests`.
            std::lock_guard hold(m_lock);
            m_requests.push_back(data);
        }
        const auto reply = m_reply(data);
        if (!reply) {
            // Keeping the socket is what makes the silence: if the last owner went with this
            // coroutine, the client would see the connection close instead of waiting.
            m_held.push_back(socket);
            co_return;
        }
        auto writing = asio::async_write(*socket, asio::buffer(*reply), asio::redirect_error(asio::use_awaitable, error));
        co_await std::move(writing);
        // The client may have closed first; the error is taken into the variable so that nothing
        // is thrown.
        socket->shutdown(tcp::socket::shutdown_both, error);
    }

    Reply m_reply;
    asio::io_context m_io;
    tcp::acceptor m_acceptor;
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<std::string> m_requests;
    std::vector<std::shared_ptr<tcp::socket>> m_held;  // on the server's thread only
};

// The length counts bytes, not characters. `extra` must consist of whole header lines, each with
// its own line end, because the blank line that closes the heading follows it directly.
std::string response(const std::string& status, const std::string& content_type, const std::string& body,
                     const std::string& extra = {}) {
    return "HTTP/1.1 " + status + "\r\ncontent-type: " + content_type + "\r\ncontent-length: " + std::to_string(body.size()) +
           "\r\nconnection: close\r\n" + extra + "\r\n" + body;
}

const std::string k_answer =
    R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18","serverInfo":{"name":"web","version":"3.1"}}})";

}  // namespace

TEST_F(McpProbe, HttpAnswersPlainOrAsAnEventStream) {
    LoopbackHttp plain([](const std::string&) { return response("200 OK", "application/json", k_answer); });
    LoopbackHttp stream([](const std::string&) {
        // In an event stream the answer sits on a "data:" line, and the empty line ends the event.
        return response("200 OK", "text/event-stream", "event: message\r\ndata: " + k_answer + "\r\n\r\n");
    });
    server("plain", {{"type", "http"}, {"url", plain.url()}});
    // No type is given; the url alone makes this an HTTP check.
    server("stream", {{"url", stream.url()}});
    for (const char* name : {"plain", "stream"}) {
        const Json result = check(name);
        // The whole answer is compared, so key order counts and "tools" must be null, not 0. Only
        // the duration varies between runs, which is why it is copied from the result itself.
        EXPECT_EQ(result.dump(), std::string(R"({"state":"ok","ok":true,"tools":null,"toolNames":[],"serverName":"web",)"
                                             R"("serverVersion":"3.1","error":null,"stderr":"","ms":)") +
                                     std::to_string(result["ms"].get<std::uint64_t>()) + R"(,"name":")" + name +
                                     R"(","scope":"user"})");
    }
    const std::string sent = plain.requests().at(0);
    EXPECT_TRUE(sent.starts_with("POST /mcp HTTP/1.1\r\n")) << sent;
    EXPECT_NE(sent.find("\r\ncontent-type: application/json\r\n"), std::string::npos) << sent;
    EXPECT_NE(sent.find("\r\naccept: application/json, text/event-stream\r\n"), std::string::npos) << sent;
    // After the blank line comes the initialize request and nothing else.
    EXPECT_TRUE(sent.ends_with("\r\n\r\n" + core::mcp_initialize_request().dump())) << sent;
}

TEST_F(McpProbe, HttpFailuresKeepAnExcerptAndFollowNoRedirect) {
    // More than 5 MB, of which the excerpt keeps the first 4000 bytes: "<html>" and 3994 letters.
    // The reply captures the page by reference, so it is declared before the server and outlives
    // it.
    const std::string page = "<html>" + std::string(5 * 1024 * 1024, 'E') + "</html>";
    LoopbackHttp broken([&page](const std::string&) { return response("500 Internal Server Error", "text/html", page); });
    LoopbackHttp moved([](const std::string&) { return response("302 Found", "text/html", "moved", "location: /elsewhere\r\n"); });
    LoopbackHttp latin([](const std::string&) {
        // 0xE9 is "é" in ISO-8859-1 but not valid UTF-8 by itself; the excerpt must be converted
        // by the charset the header names.
        return response("503 Service Unavailable", "text/plain; charset=ISO-8859-1", "caf\xE9 ferm\xE9");
    });
    LoopbackHttp refusing([](const std::string&) {
        // An "error" key counts as a refusal even when its value is null, and the sentence then
        // says there was no message.
        return response("200 OK", "application/json", R"({"jsonrpc":"2.0","id":1,"error":null})");
    });
    LoopbackHttp odd([](const std::string&) { return response("200 OK", "text/html", "<p>hello</p>"); });
    server("broken", {{"url", broken.url()}});
    server("moved", {{"url", moved.url()}});
    server("latin", {{"url", latin.url()}});
    server("refusing", {{"url", refusing.url()}});
    server("odd", {{"url", odd.url()}});

    const Json failed = check("broken");
    EXPECT_EQ(failed["error"], broken.url() + " answered 500 Internal Server Error.");
    EXPECT_EQ(failed["stderr"], page.substr(0, 4000));
    const Json redirected = check("moved");
    EXPECT_EQ(redirected["error"], moved.url() + " answered 302 Found.");
    // The location leads back to the same server, so a followed redirect would show up as a second
    // request.
    EXPECT_EQ(moved.requests().size(), 1u);
    EXPECT_EQ(check("latin")["stderr"], "café fermé");
    EXPECT_EQ(check("refusing")["error"], "it refused the handshake: no message");
    const Json not_mcp = check("odd");
    EXPECT_EQ(not_mcp["error"], "it answered, but not with anything this recognises as MCP.");
    EXPECT_EQ(not_mcp["stderr"], "<p>hello</p>");
}

TEST_F(McpProbe, HttpSilenceIsATimeout) {
    LoopbackHttp silent([](const std::string&) { return std::nullopt; });
    // The "sse" type takes the same HTTP route, and the timeout sentence names the url instead of
    // the handshake.
    server("silent", {{"type", "sse"}, {"url", silent.url()}});
    const auto started = std::chrono::steady_clock::now();
    const Json result = check("silent", 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s + test::ceiling(800ms));
    EXPECT_EQ(result["state"], "timeout");
    EXPECT_EQ(result["error"], silent.url() + " did not answer within 1s.");
}

TEST_F(McpProbe, HttpReferencesResolveFromStoredKeysOnly) {
    ASSERT_TRUE(host::mcp_key_store("API_TOKEN", "tok-123", std::nullopt));
    LoopbackHttp web([](const std::string&) { return response("200 OK", "application/json", k_answer); });
    // Only the key store fills references here: HOME is not stored, so its reference goes out as
    // written. The number under X-Skip is not text, and that header is left out.
    server("web", {{"url", web.url("/${API_TOKEN}/mcp")},
                   {"headers", {{"Authorization", "Bearer ${API_TOKEN}"}, {"X-Home", "${HOME}"}, {"X-Skip", 5}}}});
    ASSERT_EQ(check("web")["state"], "ok");
    const std::string sent = web.requests().at(0);
    EXPECT_TRUE(sent.starts_with("POST /tok-123/mcp HTTP/1.1\r\n")) << sent;
    EXPECT_NE(sent.find("\r\nAuthorization: Bearer tok-123\r\n"), std::string::npos) << sent;
    EXPECT_NE(sent.find("\r\nX-Home: ${HOME}\r\n"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("X-Skip"), std::string::npos) << sent;

    // A header that would split the request is never sent; sentences show the url as written.
    server("split", {{"url", web.url()}, {"headers", {{"X-Evil", "a\r\nHost: elsewhere"}}}});
    const Json split = check("split");
    EXPECT_EQ(split["state"], "failed");
    EXPECT_TRUE(split["error"].get<std::string>().starts_with("could not reach " + web.url() + ": ")) << split.dump();
    // Still the single request of the first check, so nothing of the second one reached the
    // server.
    EXPECT_EQ(web.requests().size(), 1u);
    server("closed", {{"url", "http://127.0.0.1:1/${API_TOKEN}"}});
    const std::string closed = check("closed")["error"];
    EXPECT_TRUE(closed.starts_with("could not reach http://127.0.0.1:1/${API_TOKEN}: ")) << closed;
    // The key's value must not leak into a sentence shown to the user, though the url that was
    // tried contains it.
    EXPECT_EQ(closed.find("tok-123"), std::string::npos) << closed;
    server("ftp", {{"url", "ftp://127.0.0.1/"}});
    EXPECT_TRUE(check("ftp")["error"].get<std::string>().starts_with("could not reach ftp://127.0.0.1/: "));
}
