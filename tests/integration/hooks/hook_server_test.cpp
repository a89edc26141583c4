// The hook endpoint on real loopback sockets: the checks every post passes, what the HTTP layer
// answers itself, the limits, and the choice of port with its file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/base/utf8.hpp"
#include "core/hooks/hook_report.hpp"
#include "host/hooks/hook_server.hpp"
#include "host/hooks/hook_token.hpp"
#include "host/log/log.hpp"
#include "tests/integration/hooks/http_raw.hpp"
#include "tests/integration/pty_support.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using core::Json;

namespace {
namespace hook_server_test {

// Starts the hook endpoint on loopback ports and talks to it over raw sockets, then looks at the
// answer, the stored statuses, the count of notifications, the log and the port file. The fixture
// supplies what the server needs: two threads for the io context, a pool for blocking work, a set
// of known tiles and a port file in a temporary folder. start() runs the startup to its end and
// returns the published handle, from which the post tests take port and token, so requests can be
// built only after it. The statuses are shared with the server's threads and are read under their
// lock.
class HookServerTest : public ::testing::Test {
protected:
    HookServerTest() {
        host::log_init("info", "1");
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([this] { io.run(); });
    }
    // The io context is stopped and its threads joined first, so that no handler can still post to
    // the pool when the pool is joined.
    ~HookServerTest() override {
        io.stop();
        for (auto& thread : threads)
            thread.join();
        blocking.join();
    }

    // Runs the start task to its end; the handle it published, if any.
    std::shared_ptr<host::HooksHandle> start(std::vector<std::uint16_t> ports) {
        // Captured by reference together with the promise below. Both are locals, which holds
        // because this function does not return before the coroutine has ended.
        std::shared_ptr<host::HooksHandle> published;
        host::HookServerStart options;
        options.ports = std::move(ports);
        options.port_file = port_file;
        options.notify = [this](const std::string&) { ++notified; };
        // Called by the server while tests run and reads the set without a lock, so `known` must
        // not change after the start.
        options.tile_known = [this](const std::string& id) { return known.count(id) > 0; };
        // Sends file work and the like to a pool of one thread: the io threads are not held up,
        // and the pieces run one at a time.
        options.blocking = [this](std::function<void()> work) { boost::asio::post(blocking, std::move(work)); };
        options.publish = [&published](std::shared_ptr<host::HooksHandle> handle) { published = std::move(handle); };
        std::promise<void> ended;
        // The completion handler does not look at the exception. A test judges the startup by
        // whether a handle was published.
        boost::asio::co_spawn(io, host::hooks_server_start(io.get_executor(), std::move(options)),
                              [&ended](std::exception_ptr) { ended.set_value(); });
        // Besides waiting, this orders the coroutine's write to `published` before the read that
        // follows.
        ended.get_future().wait();
        return published;
    }

    boost::asio::io_context io;
    // Keeps run() from returning while there is no work yet. The threads enter it in the
    // constructor, before a test has started the server.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
    std::vector<std::thread> threads;
    boost::asio::thread_pool blocking{1};
    test::TempFolder temp;
    // Built from `temp`, which therefore has to be declared first. The fixture does not make the
    // "Corvanta" folder; the server does so when it first stores the file.
    std::filesystem::path port_file = temp / "Corvanta" / "claude-hooks.json";
    // t12 is the tile posts use by default. t3 is known as well, so its token is a real one that
    // still must not work for t12.
    std::set<std::string> known{"t12", "t3"};
    // Atomic because the server's threads count up while the test's thread reads.
    std::atomic<int> notified{0};
};

// The defaults make a post that is accepted, and each case changes just the part it is about. The
// case table uses designated initializers, which must follow the order of declaration, so fields
// cannot be reordered freely. An empty `token` is not the same as none: it sends the header with
// an empty value.
struct Post {
    std::string method = "POST";
    std::string target = "/hook";
    std::optional<std::string> host;   // none: the endpoint's own address
    std::optional<std::string> token;  // none: the token derived for `tile`
    std::string tile = "t12";
    std::string extra;  // further header lines
    std::string body = R"({"hook_event_name":"UserPromptSubmit"})";
};

class HookPostTest : public HookServerTest {
protected:
    void SetUp() override {
        // Each test gets its own endpoint on a port that was free a moment before.
        handle = start({test::port_free()});
        ASSERT_TRUE(handle);
    }

    // A tile's token is derived from the endpoint's stored token and the tile's id, so it is good
    // for that one tile only.
    std::string derived(const std::string& tile) const { return host::hook_tile_token(handle->state->token, tile); }

    std::string request(const Post& post) const {
        std::string text = post.method + " " + post.target + " HTTP/1.1\r\n";
        text += "Host: " + post.host.value_or("127.0.0.1:" + std::to_string(handle->port)) + "\r\n";
        // The token is derived from the trimmed id while the tile header below keeps its spaces. "
        // t12 " therefore arrives with t12's token, and the case tests the server's trimming
        // alone.
        text += "x-corvanta-token: " + post.token.value_or(derived(std::string(core::unicode_trim(post.tile)))) + "\r\n";
        text += "x-corvanta-tile: " + post.tile + "\r\n";
        text += "content-type: application/json\r\n" + post.extra;
        text += "Content-Length: " + std::to_string(post.body.size()) + "\r\n\r\n" + post.body;
        return text;
    }

    std::map<std::string, core::HookStatus> statuses_take() {
        // The server's threads write this map, so it is touched under its lock. Swapping in an
        // empty map also gives the next case a clean start.
        std::lock_guard guard(handle->state->statuses_lock);
        return std::exchange(handle->state->statuses, {});
    }

    std::shared_ptr<host::HooksHandle> handle;
};

std::string padded(std::string body, std::size_t size) {
    // The spaces go in before the closing brace, so the JSON stays valid at any size. `size` must
    // not be below the body's own length, or the unsigned subtraction wraps. The 38-byte prompt
    // padded to 262144 gets 262106 spaces.
    body.insert(body.size() - 1, size - body.size(), ' ');
    return body;
}

TEST_F(HookPostTest, EveryCheckOfAPost) {
    const std::string t3 = derived("t3");
    const std::string own = derived("t12");
    std::string off = own;
    // Picks a letter that differs from the present one whatever that is, so the token keeps its
    // length and is wrong in exactly one place.
    off[20] = off[20] == 'a' ? 'b' : 'a';
    const std::string port = std::to_string(handle->port);
    const std::string prompt = R"({"hook_event_name":"UserPromptSubmit"})";

    // Two limits apply to the body. Up to 262144 bytes (256 KiB) a post is taken; above that it is
    // dropped but still answered with 200; past 2097152 bytes (2 MiB) the answer is 413. Each
    // limit is tested at its last allowed byte and one beyond.
    const struct {
        const char* name;
        Post post;
        int status;
        // A post that fails a check of host, origin, tile, token or content gets the same 200 as
        // an accepted one. Whether it was taken shows only in the stored statuses and the
        // notification count.
        bool stored;
    } cases[] = {
        {"accepted", {}, 200, true},
        {"tile trimmed", {.tile = " t12 "}, 200, true},
        {"localhost with its port", {.host = "localhost:" + port}, 200, true},
        {"host without port", {.host = "127.0.0.1"}, 200, true},
        {"query on the path", {.target = "/hook?x=1"}, 200, true},
        {"upper-case tile", {.tile = "T12"}, 200, false},
        {"bare t", {.tile = "t"}, 200, false},
        {"letters after digits", {.tile = "t12a"}, 200, false},
        {"token one character off", {.token = off}, 200, false},
        {"token one character short", {.token = own.substr(1)}, 200, false},
        {"no token", {.token = ""}, 200, false},
        {"the stored token itself", {.token = handle->state->token}, 200, false},
        {"another tile's token", {.token = t3}, 200, false},
        {"wrong host", {.host = "evil.example:" + port}, 200, false},
        {"host with another port", {.host = "127.0.0.1:1"}, 200, false},
        {"origin", {.extra = "Origin: http://127.0.0.1:" + port + "\r\n"}, 200, false},
        {"empty origin", {.extra = "Origin: \r\n"}, 200, false},
        {"a tile no terminal has", {.tile = "t99"}, 200, false},
        {"body of 262144 bytes", {.body = padded(prompt, 262144)}, 200, true},
        {"body of 262145 bytes", {.body = padded(prompt, 262145)}, 200, false},
        {"not an object", {.body = R"(["UserPromptSubmit"])"}, 200, false},
        {"nested 100,000 deep",
         {.body = R"({"hook_event_name":"Stop","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}"},
         200, false},
        {"invalid UTF-8", {.body = "{\"hook_event_name\":\"Stop\",\"last_assistant_message\":\"\xff\xfe\"}"}, 200, false},
        {"not JSON", {.body = "{\"hook_event_name\":"}, 200, false},
        {"an event outside the table", {.body = R"({"hook_event_name":"PreToolUse"})"}, 200, false},
        {"GET", {.method = "GET", .body = ""}, 405, false},
        {"PUT", {.method = "PUT"}, 405, false},
        {"other path", {.target = "/other"}, 404, false},
        {"path below", {.target = "/hook/x"}, 404, false},
        {"body of 2,097,153 bytes", {.body = padded(prompt, 2097153)}, 413, false},
        {"body of 2,097,152 bytes", {.body = padded(prompt, 2097152)}, 200, false},
    };
    for (const auto& row : cases) {
        // The counter is never reset between rows, so each row looks at the difference.
        const int before = notified;
        const std::string answer = test::http_exchange(handle->port, request(row.post));
        EXPECT_EQ(test::http_status(answer), row.status) << row.name << "\n" << answer.substr(0, 200);
        if (row.status == 200) {
            // Holds for refused posts too: the answer must not tell them from accepted ones.
            EXPECT_EQ(test::http_body(answer), "{}") << row.name;
            EXPECT_NE(answer.find("Content-Type: application/json\r\n"), std::string::npos) << row.name;
        }
        // Read as soon as the answer is in, so the endpoint has to store and notify before it
        // answers.
        const auto stored = statuses_take();
        EXPECT_EQ(stored.size(), row.stored ? 1u : 0u) << row.name;
        if (row.stored) {
            // Stored under the trimmed id, so the row that sends " t12 " also ends up at "t12".
            ASSERT_TRUE(stored.count("t12")) << row.name;
            EXPECT_EQ(stored.at("t12").state, "working") << row.name;
        }
        EXPECT_EQ(notified - before, row.stored ? 1 : 0) << row.name;
    }
}

TEST_F(HookPostTest, WhatTheHttpLayerRefusesItself) {
    // 1 << 20 is 1048576 bytes, which is the 100000 in hexadecimal that announces each chunk
    // below. Three of them make 3 MiB, past the limit of 2 MiB, and with no Content-Length to go
    // by the size has to be counted as the chunks arrive.
    const std::string chunk(1 << 20, ' ');
    std::string chunked = "POST /hook HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 3; ++i)
        chunked += "100000\r\n" + chunk + "\r\n";
    // The empty chunk ends the body properly, so the 413 cannot come from a request cut short.
    chunked += "0\r\n\r\n";

    // "12a" begins like a number and still has to be refused as a length, and "zz" has no
    // hexadecimal digit. The filler of 17000 bytes alone is more than 16 KiB, which is 16384.
    const struct {
        const char* name;
        std::string request;
        int status;
    } cases[] = {
        {"chunks past the body limit", chunked, 413},
        {"a request line of garbage", "GARBAGE\r\n\r\n", 400},
        {"a bad length", "POST /hook HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 12a\r\n\r\n", 400},
        {"a bad chunk size", "POST /hook HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"headers past 16 KiB",
         "POST /hook HTTP/1.1\r\nHost: 127.0.0.1\r\nx-filler: " + std::string(17000, 'a') + "\r\n\r\n", 431},
    };
    for (const auto& row : cases) {
        const std::string answer = test::http_exchange(handle->port, row.request);
        EXPECT_EQ(test::http_status(answer), row.status) << row.name << "\n" << answer.substr(0, 200);
        EXPECT_TRUE(statuses_take().empty()) << row.name;
    }
    EXPECT_EQ(notified, 0);
}

TEST_F(HookPostTest, SessionEndRemovesTheEntryAndStillNotifiesWithoutOne) {
    const auto post = [this](const std::string& body) {
        return test::http_status(test::http_exchange(handle->port, request(Post{.body = body})));
    };
    EXPECT_EQ(post(R"({"hook_event_name":"PermissionRequest","tool_name":"Bash"})"), 200);
    {
        // Looks at the entry in place, since statuses_take() would remove what the next post is
        // meant to remove. The block ends the lock before that post; held any longer, it would
        // keep the server from changing the map while the test waits for the answer.
        std::lock_guard guard(handle->state->statuses_lock);
        ASSERT_EQ(handle->state->statuses.count("t12"), 1u);
        EXPECT_EQ(core::hook_status_json(handle->state->statuses.at("t12"))["note"], "Bash wants permission");
    }
    EXPECT_EQ(post(R"({"hook_event_name":"SessionEnd"})"), 200);
    EXPECT_TRUE(statuses_take().empty());
    // There is no entry left to remove this time. The post still notifies, so the count is 3: one
    // for the request and one for each SessionEnd.
    EXPECT_EQ(post(R"({"hook_event_name":"SessionEnd"})"), 200);
    EXPECT_EQ(notified, 3);
}

TEST_F(HookPostTest, TenThousandPostsForMadeUpTilesStoreNothing) {
    // Ten keep-alive connections, each taking a hundred pipelined posts at a time.
    std::vector<std::thread> clients;
    // A client that cannot connect, send or read just returns. The shortfall then shows in this
    // count once the threads are joined.
    std::atomic<int> answered{0};
    for (int c = 0; c < 10; ++c) {
        clients.emplace_back([&, c] {
            test::Socket socket;
            if (!socket.connect(handle->port))
                return;
            for (int batch = 0; batch < 10; ++batch) {
                // The ids run from t1000 to t10999 without a repeat: the last is 1000 + 9 * 1000 +
                // 9 * 100 + 99. Each post carries the right token for its id, so it is the unknown
                // tile alone that keeps it from being stored.
                std::string requests;
                for (int i = 0; i < 100; ++i)
                    requests += request(Post{.tile = "t" + std::to_string(1000 + c * 1000 + batch * 100 + i)});
                // The hundred requests go out before an answer is read, and the connection must
                // stay open for the next batch.
                if (!socket.send_all(requests) || !socket.read_until_count("HTTP/1.1 200 OK\r\n", 100))
                    return;
                answered += 100;
            }
        });
    }
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(answered, 10000);
    EXPECT_TRUE(statuses_take().empty());
    EXPECT_EQ(notified, 0);
}

TEST_F(HookPostTest, AtMostSixtyFourConnectionsAtOnce) {
    // Held by pointer, so that dropping one element closes exactly that connection.
    std::vector<std::unique_ptr<test::Socket>> held;
    for (int i = 0; i < 64; ++i) {
        held.push_back(std::make_unique<test::Socket>());
        ASSERT_TRUE(held.back()->connect(handle->port));
    }
    // Each held connection answers, so every one of them has been taken in.
    const std::string get = "GET /hook HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // A connect can succeed in the system's queue before the server has accepted it, so an answer
    // is the proof. GET gets 405, and the connection stays open afterwards and keeps its place.
    for (auto& socket : held)
        ASSERT_TRUE(socket->send_all(get) && socket->read_until_count("HTTP/1.1 405", 1));

    test::Socket extra;
    ASSERT_TRUE(extra.connect(handle->port));
    // The result is ignored because the server may have closed the connection already.
    extra.send_all(get);
    EXPECT_EQ(extra.read_all(), "");  // closed unanswered

    // A place that comes free is taken again.
    held.pop_back();
    // The server notices the closed connection a little later, so the request is repeated until a
    // place is free.
    EXPECT_TRUE(test::eventually([&] { return test::http_status(test::http_exchange(handle->port, get)) == 405; }));
}

class HookPortTest : public HookServerTest {
protected:
    // nullopt stands both for a missing file and for a text that cannot be read as a port file.
    std::optional<core::HookPortFile> file() const {
        auto text = test::file_text(port_file);
        return text ? core::hook_port_file_read(*text) : std::nullopt;
    }
    // A file replaced by a new one gets another inode, so an unchanged number shows that no
    // replacement took place. A failed stat gives 0.
    static ino_t inode(const std::filesystem::path& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    }
};

TEST_F(HookPortTest, FirstRunTakesTheNextPortWhenTheFirstIsHeld) {
    test::Socket held;
    const std::uint16_t first = held.listen_any();
    const std::uint16_t second = test::port_free();
    // Set before the start, so that the startup's own log lines are counted.
    test::RingMark mark;

    const auto handle = start({first, second});
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->port, second);
    const auto written = file();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->port, second);
    EXPECT_EQ(written->token, handle->state->token);
    // A fresh token is 48 lower-case hexadecimal characters, and the file holds the same one as
    // the running endpoint.
    EXPECT_EQ(written->token.size(), 48u);
    EXPECT_EQ(written->token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(test::file_mode(port_file), 0600u);
    // The folder is made by the server as well, and is closed to other users like the file in it.
    EXPECT_EQ(test::file_mode(port_file.parent_path()), 0700u);
    EXPECT_EQ(mark.lines_with({"corvanta_host::claude_hooks", "hook endpoint listening on 127.0.0.1:" +
                                                                 std::to_string(second)})
                  .size(),
              1u);
    EXPECT_EQ(test::folder_names(port_file.parent_path()), std::vector<std::string>{"claude-hooks.json"});

    // The endpoint answers there, and the held port is still the test's.
    EXPECT_EQ(test::http_status(test::http_exchange(second, "GET /hook HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")), 405);
}

TEST_F(HookPortTest, ASavedPortIsTriedFirstAndTheFileLeftAlone) {
    const std::uint16_t first = test::port_free();
    const std::uint16_t saved = test::port_free();
    // 40 characters and not hexadecimal: a stored token is taken as it is, and its length tells it
    // from a fresh one of 48.
    const std::string token(40, 'k');
    test::file_write(port_file, core::hook_port_file_text(token, saved));
    const ino_t before = inode(port_file);

    // Both ports are free and the saved one comes second in the list, so getting it shows that it
    // was tried ahead of the order given.
    const auto handle = start({first, saved});
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->port, saved);
    EXPECT_EQ(handle->state->token, token);
    EXPECT_EQ(inode(port_file), before);
}

TEST_F(HookPortTest, AShortTokenIsReplacedAndItsPortIgnored) {
    const std::uint16_t first = test::port_free();
    const std::uint16_t saved = test::port_free();
    // With 31 characters the token is too short to be kept, whereas the 40 in the test before are
    // enough.
    test::file_write(port_file, core::hook_port_file_text(std::string(31, 'k'), saved));

    const auto handle = start({first, saved});
    ASSERT_TRUE(handle);
    // The saved port is free too, so ending up on the first shows that it was discarded along with
    // its token.
    EXPECT_EQ(handle->port, first);
    const auto written = file();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->token.size(), 48u);
    EXPECT_EQ(written->token, handle->state->token);
    EXPECT_EQ(written->port, first);
}

TEST_F(HookPortTest, NoFreePortLeavesNoEndpoint) {
    test::Socket held;
    // The only port offered is already listened on, so the startup runs out of choices and
    // publishes no handle.
    const std::uint16_t only = held.listen_any();
    test::RingMark mark;

    EXPECT_FALSE(start({only}));
    EXPECT_EQ(mark.lines_with({"corvanta_host::claude_hooks",
                               "no free port for the hook endpoint; Claude state reporting is off"})
                  .size(),
              1u);
    // The token was still stored, so the next run keeps it.
    const auto written = file();
    ASSERT_TRUE(written);
    // The token is stored even though no port was found, and the file then has no port, so the
    // next run starts from the list again.
    EXPECT_EQ(written->port, std::nullopt);
}

TEST_F(HookPortTest, AFileThatCannotBeWrittenIsLoggedAndTheEndpointRuns) {
    // A folder where the file would go.
    std::filesystem::create_directories(port_file);
    test::RingMark mark;
    const auto handle = start({test::port_free()});
    ASSERT_TRUE(handle);
    // Two lines, one for each attempt to store: the token is written before a port is settled, as
    // the test before shows, and again with the port. Neither failure stops the endpoint.
    EXPECT_EQ(mark.lines_with({"Corvanta::integrations", "could not store the hook token"}).size(), 2u);
}

}  // namespace hook_server_test
}  // namespace
