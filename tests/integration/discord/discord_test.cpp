// The Discord IPC, the credential file, and the mute endpoint against the scripted Discord on real
// Unix sockets and real loopback HTTP.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <set>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/discord/request.hpp"
#include "host/discord/credentials.hpp"
#include "host/discord/ipc.hpp"
#include "host/discord/mute.hpp"
#include "host/discord/mute_endpoint.hpp"
#include "host/log/log.hpp"
#include "tests/integration/discord/fake_discord.hpp"
#include "tests/integration/hooks/http_raw.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using core::Json;
using namespace std::chrono_literals;

namespace {
namespace discord_test {

// Runs the host's Discord coroutines on a two-thread io_context while the test thread blocks for
// their result, and checks both what they return and what the scripted peer logged. One temporary
// folder ties the sides together: the peer's sockets, the sealed credential file and the
// overridden APPDATA and LOCALAPPDATA lie in it. A test stores credentials before it mutes or
// signs in, because the mute record takes them from that file. A script set on the peer applies
// from the next request on, so it must be set before the request it is meant for.
class DiscordTest : public ::testing::Test {
protected:
    // The guard has to exist before the threads start: with no work outstanding, io.run() would
    // return at once and coroutines spawned later would never run.
    DiscordTest() : guard(io.get_executor()), appdata("APPDATA", (folder / "appdata").c_str()),
                    local("LOCALAPPDATA", (folder / "local").c_str()) {
        host::log_init("debug", "1");
        // Two threads share the context, so handlers not bound to a strand can run in parallel
        // with each other as well as with the test thread.
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([this] { io.run(); });
    }
    // io.stop() drops what is still pending; resetting the guard alone would not do, since an
    // outstanding operation such as a listener's accept keeps run() from returning. The threads
    // are joined here because destroying a joinable std::thread terminates the process, and
    // because they use io.
    ~DiscordTest() override {
        guard.reset();
        io.stop();
        for (auto& thread : threads)
            thread.join();
        // Comes after the io threads have ended, so they can post nothing more. join() lets work
        // already queued finish, whereas the pool's own destructor would stop it first.
        blocking.join();
    }

    // Spawns the coroutine on io and blocks until it completes. Call it from the test thread: on
    // an io thread it would tie up one of the two threads that have to finish the work.
    template <typename T>
    T run(boost::asio::awaitable<T> work) {
        // Optional, so that T needs no default constructor. The coroutine writes through this
        // pointer, which stays valid because the function does not return before completion.
        std::optional<T> out;
        std::promise<void> done;
        boost::asio::co_spawn(io, test::await_into(std::move(work), &out), [&done](std::exception_ptr failure) {
            if (failure)
                done.set_exception(failure);
            else
                done.set_value();
        });
        // Rethrows an exception that escaped the coroutine, so the optional below is read only
        // when it was filled.
        done.get_future().get();
        return std::move(*out);
    }

    // Sends blocking work to the separate pool, so that it does not occupy the threads that resume
    // coroutines. The function keeps a pointer to the fixture and must not be called after it is
    // gone.
    host::BlockingRun blocking_run() {
        return [this](std::function<void()> work) { boost::asio::post(blocking, std::move(work)); };
    }

    // Derived from the same folder that is handed to the fake, which is how both sides come to use
    // the same socket paths.
    std::vector<std::filesystem::path> pipes() { return core::ipc_pipe_paths(folder.path()); }

    // Shared ownership, because the endpoint and the sign-in take the record too while the test
    // goes on querying it. The default port 0 suits tests whose stored token needs no refresh; the
    // others pass the fake's token port.
    std::shared_ptr<host::DiscordMute> record(int token_port = 0) {
        host::DiscordMuteSetup setup;
        setup.pipes = pipes();
        setup.api_base = "http://127.0.0.1:" + std::to_string(token_port) + "/api/v10";
        setup.tokens_path = tokens_file();
        setup.blocking = blocking_run();
        setup.client_id = "1234";
        return std::make_shared<host::DiscordMute>(io.get_executor(), std::move(setup));
    }

    std::filesystem::path tokens_file() { return folder / "appdata" / "discord-tokens.dat"; }

    // The expiry picks the path under test: UINT64_MAX leaves the access token usable, 0 makes a
    // refresh necessary first. ASSERT_TRUE returns from this helper only, so after a failed save
    // the calling test is marked failed but carries on.
    void store(std::uint64_t expires_at) {
        ASSERT_TRUE(host::discord_tokens_save(tokens_file(), {"shh-secret", "access-1", "refresh-1", expires_at}).ok());
    }

    // Raw HTTP to the endpoint; the whole answer.
    std::string http(std::uint16_t port, const std::string& request) {
        // A failed connection gives an empty string, which then fails the caller's check on the
        // status line.
        test::Socket socket;
        if (!socket.connect(port))
            return "";
        socket.send_all(request);
        return socket.read_all();
    }
    // Each header in `extra` must bring its own CRLF, because the blank line that ends the head
    // follows it directly.
    std::string get(std::uint16_t port, const std::string& target, const std::string& extra = "",
                    const std::string& method = "GET") {
        return http(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: close\r\n" + extra + "\r\n");
    }

    // Declared first so that the overrides can be built from its path, and so that it is destroyed
    // last.
    test::TempFolder folder;
    // Must stay above the guard, which is constructed from its executor.
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard;
    boost::asio::thread_pool blocking{2};
    std::vector<std::thread> threads;
    test::EnvOverride appdata;
    test::EnvOverride local;
};

// Skips the four bytes of the blank line. An answer without one gives the same empty string as an
// empty body, so a check for "" needs a check of the status line beside it.
std::string body_of(const std::string& answer) {
    const auto split = answer.find("\r\n\r\n");
    return split == std::string::npos ? "" : answer.substr(split + 4);
}

// Only sockets 3 to 9 are served, so the search has to get past the missing 0 to 2 and then stop
// at 3.
TEST_F(DiscordTest, FirstOpeningSocketWinsAndLaterOnesAreNotTried) {
    test::FakeDiscord fake(folder.path().string(), "3,4,5,6,7,8,9", false);
    auto connected = run(host::ipc_connect(io.get_executor(), pipes(), "1234"));
    ASSERT_TRUE(connected.ok()) << connected.error();
    EXPECT_EQ(connected->user, "tester");
    const auto handshake = fake.wait_for([](const Json& line) { return line.value("op", -1) == 0; });
    // Compares the raw text, so key order and spacing count as well as the values.
    EXPECT_EQ(handshake["raw"], R"({"v":1,"client_id":"1234"})");
    // A set, because the question is which sockets were reached and not how often.
    std::set<int> reached;
    for (const Json& line : fake.lines())
        if (line.value("ev", "") == "connect")
            reached.insert(line["pipe"].get<int>());
    EXPECT_EQ(reached, std::set<int>{3});
}

// No fake is started, so the folder holds no socket and opening one fails with ENOENT, which is
// error 2.
TEST_F(DiscordTest, NoSocketNamesTheLastFailure) {
    auto connected = run(host::ipc_connect(io.get_executor(), pipes(), "1234"));
    ASSERT_FALSE(connected.ok());
    EXPECT_EQ(connected.error(), core::ipc_no_pipe_text("No such file or directory (os error 2)"));
}

TEST_F(DiscordTest, RequestsAnswerPingsSkipStrangersAndKeepTheCeiling) {
    test::FakeDiscord fake(folder.path().string(), "0", false);
    auto connected = run(host::ipc_connect(io.get_executor(), pipes(), "1234"));
    ASSERT_TRUE(connected.ok()) << connected.error();
    host::DiscordIpc& connection = *connected;

    // The fake is told to ping and to use a foreign nonce; the request must still end with its own
    // answer instead of failing on either.
    fake.set({{"ping", true}, {"reply", "othernonce"}});
    auto first = run(host::ipc_request(connection, "GET_VOICE_SETTINGS", Json::object(), test::ceiling(10s)));
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ((*first)["mute"], true);
    const Json ping = fake.wait_for([](const Json& l) { return l.value("op", -1) == 3; });
    const Json pong = fake.wait_for([](const Json& l) { return l.value("op", -1) == 4; });
    // The pong (op 4) has to return the ping's (op 3) body unchanged.
    EXPECT_EQ(pong["raw"], ping["body"].dump());

    fake.set({{"ping", false}, {"reply", "exact"}});
    auto exact = run(host::ipc_request(connection, "GET_VOICE_SETTINGS", Json::object(), test::ceiling(10s)));
    EXPECT_TRUE(exact.ok()) << exact.error();

    // Waits for both frames, since a frame may be logged after its reply has arrived. The nonces
    // must differ because they are what pairs a reply with its request.
    const auto nonces = fake.frames_at_least("in", "GET_VOICE_SETTINGS", 2);
    ASSERT_EQ(nonces.size(), 2u);
    EXPECT_NE(nonces[0]["body"]["nonce"], nonces[1]["body"]["nonce"]);

    // The ceiling is 4 * 1024 * 1024 = 4194304 bytes and the announced length is one more. Failing
    // within about two seconds, not after the ten-second limit, shows that the length alone is
    // enough to refuse the frame.
    fake.set({{"reply", "oversize"}});
    const auto started = std::chrono::steady_clock::now();
    auto oversize = run(host::ipc_request(connection, "GET_VOICE_SETTINGS", Json::object(), test::ceiling(10s)));
    ASSERT_FALSE(oversize.ok());
    EXPECT_EQ(oversize.error(), "Discord announced a 4194305-byte frame, which is past the 4194304-byte ceiling — "
                                "the stream is out of step");
    EXPECT_LT(std::chrono::steady_clock::now() - started, test::ceiling(2s));
}

// Each case opens a new connection, since the one before may have been closed or left out of step
// by its broken reply.
TEST_F(DiscordTest, BrokenRepliesFailWithTheirSentences) {
    struct Case {
        const char* reply;
        std::string expected_start;
    };
    const std::vector<Case> cases{
        {"zero", "Discord sent something that is not JSON: "},
        {"nonjson", "Discord sent something that is not JSON: "},
        {"closemid", "Discord closed the pipe: early eof"},
        {"refuse", "Discord refused GET_VOICE_SETTINGS: Not allowed (code 4006)"},
    };
    test::FakeDiscord fake(folder.path().string(), "0", false);
    for (const Case& c : cases) {
        auto connected = run(host::ipc_connect(io.get_executor(), pipes(), "1234"));
        ASSERT_TRUE(connected.ok()) << connected.error();
        fake.set({{"reply", c.reply}});
        auto answered = run(host::ipc_request(*connected, "GET_VOICE_SETTINGS", Json::object(), test::ceiling(10s)));
        ASSERT_FALSE(answered.ok()) << c.reply;
        // Only the start is compared, because the JSON cases go on with the parser's own detail.
        EXPECT_TRUE(answered.error().starts_with(c.expected_start)) << c.reply << ": " << answered.error();
    }
    // Set before connecting this time, so the handshake must succeed even while requests are left
    // unanswered.
    fake.set({{"reply", "silent"}});
    auto connected = run(host::ipc_connect(io.get_executor(), pipes(), "1234"));
    ASSERT_TRUE(connected.ok());
    auto silent = run(host::ipc_request(*connected, "GET_VOICE_SETTINGS", Json::object(), 1500ms));
    ASSERT_FALSE(silent.ok());
    // The sentence gives whole seconds, cut and not rounded: 1500 ms reads as 1s.
    EXPECT_EQ(silent.error(), "Discord did not answer within 1s");
}

TEST_F(DiscordTest, CredentialFileIsSealedPrivateAndReplacedWhole) {
    store(99);
    const std::string first = *test::file_text(tokens_file());
    EXPECT_EQ(first.find("shh-secret"), std::string::npos);
    EXPECT_EQ(first.find("refresh-1"), std::string::npos);
    EXPECT_EQ(test::file_mode(tokens_file()), 0600u);
    struct stat before {};
    ::stat(tokens_file().c_str(), &before);
    store(100);
    struct stat after {};
    ::stat(tokens_file().c_str(), &after);
    // A new inode shows that a fresh file took the old one's place, where writing in place would
    // have kept the number.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(host::discord_tokens_load(tokens_file()).expires_at, 100u);

    const std::string first_key_blob = *test::file_text(tokens_file());
    // With LOCALAPPDATA pointing at another folder, the bytes sealed before no longer open.
    // Loading must then give empty tokens and a single warning, not throw.
    test::EnvOverride other_key("LOCALAPPDATA", (folder / "other").c_str());
    test::RingMark mark;
    EXPECT_EQ(host::discord_tokens_load(tokens_file()), core::DiscordTokens{});
    EXPECT_EQ(mark.lines_with({"WARN", "will not unseal"}).size(), 1u);
    // The unreadable file is kept aside, never written over.
    ASSERT_TRUE(host::discord_tokens_save(tokens_file(), {"new", "", "", 0}).ok());
    EXPECT_EQ(host::discord_tokens_load(tokens_file()).secret, "new");
    bool kept = false;
    // The name is matched by its start only, and the content must equal the earlier sealed bytes,
    // so an empty or rewritten copy does not pass.
    for (const std::string& name : test::folder_names(folder / "appdata"))
        kept = kept || (name.starts_with("discord-tokens.dat.unreadable") &&
                        test::file_text(folder / "appdata" / name) == std::optional<std::string>(first_key_blob));
    EXPECT_TRUE(kept);
}

TEST_F(DiscordTest, EndpointHoldsAndRestoresTheUsersMute) {
    test::FakeDiscord fake(folder.path().string(), "0", false);
    store(UINT64_MAX);
    auto mute = record();
    // Port 0 lets the system pick a free port, which comes back as the result.
    auto bound = host::mute_endpoint_listen(io.get_executor(), mute, 0, {"tok", folder / "appdata" / "mute-token"});
    ASSERT_TRUE(bound.ok()) << bound.error();
    const std::uint16_t port = *bound;
    const std::string auth = "Authorization: Bearer tok\r\n";

    EXPECT_EQ(body_of(get(port, "/mute", auth)), R"({"muted":true,"was_muted":false})");
    auto sets = fake.frames_at_least("in", "SET_VOICE_SETTINGS", 1);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]["body"]["args"], Json({{"mute", true}}));
    // The user is muted by now, so the answer says so and no second SET_VOICE_SETTINGS goes out.
    EXPECT_EQ(body_of(get(port, "/mute", auth)), R"({"muted":true,"was_muted":true})");
    EXPECT_EQ(fake.frames("in", "SET_VOICE_SETTINGS").size(), 1u);
    // Unmute restores what the last /mute found. That was a muted user, so the mute stays and
    // nothing is sent.
    EXPECT_EQ(body_of(get(port, "/unmute", auth)), R"({"muted":true,"was_muted":true})");
    // Only the literal force=1 counts: another value, a bare key and the percent-encoded digit 1
    // are all treated as no force.
    for (const char* query : {"force=TRUE", "force", "force=%31"})
        EXPECT_EQ(body_of(get(port, std::string("/unmute?") + query, auth)), R"({"muted":true,"was_muted":true})")
            << query;
    EXPECT_EQ(fake.frames("in", "SET_VOICE_SETTINGS").size(), 1u);
    // Here the token comes in the query instead of the header, and force is found between other
    // parameters.
    EXPECT_EQ(body_of(get(port, "/unmute?x=1&force=1&token=tok", "")), R"({"muted":false,"was_muted":false})");
    EXPECT_EQ(fake.frames_at_least("in", "SET_VOICE_SETTINGS", 2).size(), 2u);

    // Refusals come before any Discord traffic.
    const std::string no_token = get(port, "/mute");
    EXPECT_TRUE(no_token.starts_with("HTTP/1.1 401")) << no_token;
    EXPECT_NE(body_of(no_token).find("This endpoint needs the token in "), std::string::npos);
    // The token is right in both of these; an Origin header, even an empty one, or a Host name
    // other than the loopback address is enough for a 403.
    EXPECT_TRUE(get(port, "/mute", auth + "Origin: \r\n").starts_with("HTTP/1.1 403"));
    EXPECT_TRUE(http(port, "GET /mute HTTP/1.1\r\nHost: evil.test:" + std::to_string(port) + "\r\n" + auth +
                               "Connection: close\r\n\r\n")
                    .starts_with("HTTP/1.1 403"));
    EXPECT_TRUE(get(port, "/mute", auth, "POST").starts_with("HTTP/1.1 405"));
    EXPECT_TRUE(get(port, "/", auth).starts_with("HTTP/1.1 404"));
    EXPECT_EQ(fake.frames_at_least("in", "GET_VOICE_SETTINGS", 3).size(), 3u);  // connect, then two /mute

    // HEAD acts as GET does but returns no body. The user was unmuted by force above, so this mute
    // sends the third SET_VOICE_SETTINGS.
    const std::string head = get(port, "/mute", auth, "HEAD");
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200")) << head;
    EXPECT_EQ(body_of(head), "");
    EXPECT_EQ(fake.frames_at_least("in", "SET_VOICE_SETTINGS", 3).size(), 3u);

    // Returns only after the fake has logged that it closed, so the next request finds no socket.
    // The hold has to be dropped as well, and the status must carry the same reason as the 500.
    fake.stop();
    const std::string gone = get(port, "/mute", auth);
    EXPECT_TRUE(gone.starts_with("HTTP/1.1 500")) << gone;
    EXPECT_NE(body_of(gone).find("No Discord IPC pipe answered."), std::string::npos) << gone;
    auto status = run(host::discord_status_json(*mute));
    EXPECT_EQ(status["connected"], false);
    EXPECT_EQ(status["holding"], false);
    EXPECT_NE(status["error"].get<std::string>().find("No Discord IPC pipe answered."), std::string::npos);
}

TEST_F(DiscordTest, HangingTokenEndpointHoldsNothingUp) {
    test::FakeDiscord fake(folder.path().string(), "0", true);
    fake.set({{"token", "hang"}});
    store(0);
    // The limit the dashboard's own record has.
    auto mute = record(fake.token_port);
    auto bound = host::mute_endpoint_listen(io.get_executor(), mute, 0, {"tok", "mute-token"});
    ASSERT_TRUE(bound.ok());
    // Runs on another thread because the request blocks until the token limit has passed.
    auto muting = std::async(std::launch::async, [&] { return get(*bound, "/mute", "Authorization: Bearer tok\r\n"); });
    // Makes sure the refresh is under way before the status is asked for; the status must answer
    // at once and not wait for it.
    fake.wait_for([](const Json& line) { return line.value("ev", "") == "token"; });
    const auto asked = std::chrono::steady_clock::now();
    auto status = run(host::discord_status_json(*mute));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, test::ceiling(1s));
    EXPECT_EQ(status["connected"], false);
    const std::string answer = muting.get();
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 500")) << answer;
    EXPECT_NE(body_of(answer).find("could not reach Discord's token endpoint: "), std::string::npos) << answer;
    // The clock starts after the token request was logged, so a 15 s limit can measure slightly
    // less; the lower bound leaves a second for that.
    EXPECT_GT(took, 14s);
    EXPECT_LT(took, 15s + test::ceiling(1s));
    // One request only: the failed refresh is not made again under the lock.
    std::size_t asked_tokens = 0;
    for (const Json& line : fake.lines())
        asked_tokens += line.value("ev", "") == "token";
    EXPECT_EQ(asked_tokens, 1u);
}

TEST_F(DiscordTest, SignInStoresTheTokensAndRefusalsComeBackUnchanged) {
    test::FakeDiscord fake(folder.path().string(), "0", true);
    // Only the secret is stored, as before a first sign-in, so the tokens have to come from the
    // code exchange.
    ASSERT_TRUE(host::discord_tokens_save(tokens_file(), {"shh-secret", "", "", 0}).ok());
    auto mute = record(fake.token_port);
    auto signed_in = run(host::discord_authorize(mute));
    ASSERT_TRUE(signed_in.ok()) << signed_in.error();
    EXPECT_EQ(*signed_in, Json({{"ok", true}, {"user", "tester"}}));
    const Json token = fake.wait_for([](const Json& line) { return line.value("ev", "") == "token"; });
    EXPECT_EQ(token["path"], "/api/v10/oauth2/token");
    EXPECT_EQ(token["form"]["grant_type"], "authorization_code");
    EXPECT_EQ(token["form"]["redirect_uri"], "http://localhost");
    const core::DiscordTokens kept = host::discord_tokens_load(tokens_file());
    // Saving the new tokens must carry the client secret over, since the whole file is replaced.
    EXPECT_EQ(kept.secret, "shh-secret");
    EXPECT_EQ(kept.refresh, "refresh-new");
    auto status = run(host::discord_status_json(*mute));
    EXPECT_EQ(status["connected"], true);
    EXPECT_EQ(status["authorized"], true);

    fake.set({{"authorize", "refuse"}});
    auto refused = run(host::discord_authorize(mute));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Discord refused AUTHORIZE: User rejected the authorization (code 4006)");
    // A refused sign-in also ends the connected state that the successful one had left.
    EXPECT_EQ(run(host::discord_status_json(*mute))["connected"], false);

    fake.set({{"authorize", "approve"}, {"token", "401"}});
    auto rejected = run(host::discord_authorize(mute));
    ASSERT_FALSE(rejected.ok());
    EXPECT_EQ(rejected.error(), "Discord's token endpoint answered 401 Unauthorized — check the client secret in "
                                "Corvanta's settings: {\"error\":\"invalid_client\"}");
    // The failed exchange must leave the file alone: the refresh token of the earlier sign-in is
    // still there.
    EXPECT_EQ(host::discord_tokens_load(tokens_file()).refresh, "refresh-new");
}

}  // namespace discord_test
}  // namespace
