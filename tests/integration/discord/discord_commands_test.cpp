// discord_status, discord_configure, discord_connect and discord_disconnect through the router, as
// the page calls them, against the scripted Discord and its loopback token endpoint. The record is
// made here on an ephemeral port, as the endpoint's start would make it on its fixed one.
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <gtest/gtest.h>

#include "app/application.hpp"
#include "core/discord/request.hpp"
#include "host/discord/credentials.hpp"
#include "host/discord/mute.hpp"
#include "host/discord/mute_endpoint.hpp"
#include "host/log/log.hpp"
#include "platform/files/folders.hpp"
#include "tests/integration/discord/fake_discord.hpp"
#include "tests/integration/hooks/http_raw.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
using core::Json;

namespace {
namespace discord_commands_test {

// Calls the Discord commands through the real router and runtime and compares their answers with
// the settings, the token file and the frames that the scripted Discord recorded. Each call blocks
// the test's thread while the runtime's threads do the work. Tests that need a connection first
// build the mute endpoint by hand and put it in the shared state, where the commands find it; the
// others show what the commands do without one. Settings and tokens live in a temporary folder, so
// each test starts with nothing stored.
struct Answer {
    bool resolved = false;
    Json value;
};

// Takes what follows the blank line that ends the headers, or an empty text when there is no such
// line, as after a failed connection.
std::string body_of(const std::string& answer) {
    const auto split = answer.find("\r\n\r\n");
    return split == std::string::npos ? "" : answer.substr(split + 4);
}

class DiscordCommands : public ::testing::Test {
protected:
    // The settings come from the temporary folder because the environment is already changed. The
    // router refers to the runtime, so that is made first, and the commands are installed once all
    // parts exist.
    DiscordCommands() {
        host::log_init("debug", "1");
        app.state = std::make_shared<app::State>();
        app.state->settings = host::SettingsStore::load(platform::app_data_dir() / "corvanta-settings.json");
        app.runtime = std::make_unique<app::Runtime>();
        app.router = std::make_unique<app::Router>(*app.runtime);
        app::commands_install(app);
    }
    // The members of `app` go only after this body, so the loop is still there to run the
    // farewell. Tests that never made an endpoint skip it.
    ~DiscordCommands() override {
        // The connection goes while the runtime that owns its socket still runs.
        if (const auto handle = app.state->mute_endpoint.get())
            run(host::discord_forget(*handle->mute));
    }

    // Runs the work on the runtime's loop and blocks for its result, so it must not be called from
    // that loop. The locals can be borrowed because nothing returns before the completion handler
    // has run.
    template <typename T>
    T run(boost::asio::awaitable<T> work) {
        std::optional<T> out;
        std::promise<void> done;
        boost::asio::co_spawn(app.runtime->io(), test::await_into(std::move(work), &out),
                              [&done](std::exception_ptr) { done.set_value(); });
        done.get_future().get();
        return std::move(*out);
    }
    // The same for work without a result, which has nothing to carry back but its end.
    void run(boost::asio::awaitable<void> work) {
        std::promise<void> done;
        boost::asio::co_spawn(app.runtime->io(), std::move(work), [&done](std::exception_ptr) { done.set_value(); });
        done.get_future().get();
    }

    // Sends a command as the page would and waits for its reply. The promise is shared, so the
    // reply keeps it alive for as long as it may still answer.
    Answer call(const std::string& name, Json args = Json::object()) {
        auto answered = std::make_shared<std::promise<Answer>>();
        auto future = answered->get_future();
        auto reply = platform::PageReply::to_function([answered](bool resolved, std::string text) {
            // A resolved reply is JSON text and is parsed; a rejection is plain text and is kept
            // as a JSON string.
            answered->set_value(Answer{resolved, resolved ? Json::parse(text) : Json(text)});
        });
        EXPECT_TRUE(app.router->route(app::CommandCall{name, std::move(args), "main", reply}));
        EXPECT_EQ(future.wait_for(test::ceiling(20s)), std::future_status::ready) << name;
        return future.get();
    }
    // For commands that must resolve. A refusal such as {"ok":false} also resolves and passes
    // here; a rejection, as for an argument of the wrong type, does not.
    Json answer(const std::string& name, Json args = Json::object()) {
        Answer got = call(name, std::move(args));
        EXPECT_TRUE(got.resolved) << name << ": " << got.value.dump();
        return got.value;
    }

    // The endpoint as its start makes it, but on a port of the system's choosing and with the
    // fake's token endpoint as the web API.
    std::uint16_t endpoint_start(int token_port) {
        // The same id goes into the settings and into the setup, so the commands and the endpoint
        // agree on the application.
        app.state->settings->put_key("discordClientId", "1234");
        host::DiscordMuteSetup setup;
        // The socket is looked for in the temporary folder, where the fake listens.
        setup.pipes = core::ipc_pipe_paths(temp.path());
        setup.api_base = "http://127.0.0.1:" + std::to_string(token_port) + "/api/v10";
        setup.tokens_path = host::discord_tokens_path();
        // The bare pointer is enough while the runtime outlives the endpoint's work; the
        // destructor ends the connection before the runtime goes.
        setup.blocking = [runtime = app.runtime.get()](std::function<void()> work) {
            runtime->spawn_blocking(std::move(work));
        };
        setup.client_id = "1234";
        auto mute = std::make_shared<host::DiscordMute>(app.runtime->io().get_executor(), std::move(setup));
        // Port 0 lets the system pick a free one, and the result carries the number that was
        // picked. "tok" is the bearer token that get() sends.
        auto bound = host::mute_endpoint_listen(app.runtime->io().get_executor(), mute, 0,
                                                {"tok", platform::app_data_dir() / "mute-token"});
        EXPECT_TRUE(bound.ok()) << bound.error();
        EXPECT_TRUE(app.state->mute_endpoint.set(std::make_shared<host::MuteEndpoint>(host::MuteEndpoint{mute})));
        // 0 when the listening failed, which has been recorded as a test failure above.
        return bound.ok() ? *bound : 0;
    }

    // Asks the server to close after the answer, because read_all reads until the connection ends.
    // Empty when nothing accepts on the port.
    std::string get(std::uint16_t port, const std::string& target) {
        test::Socket socket;
        if (!socket.connect(port))
            return "";
        socket.send_all("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nAuthorization: Bearer tok\r\nConnection: close\r\n\r\n");
        return socket.read_all();
    }

    // The order of these members matters: the folder, then the variables that point into it, then
    // the application that reads them. They go in reverse, so the application never outlives its
    // folder.
    test::TempFolder temp;
    test::EnvOverride appdata{"APPDATA", (temp / "appdata").c_str()};
    test::EnvOverride local{"LOCALAPPDATA", (temp / "local").c_str()};
    app::Application app;
};

TEST_F(DiscordCommands, ConnectSignsInAndDisconnectEndsTheHoldWithoutUnmuting) {
    test::FakeDiscord fake(temp.path().string(), "0", true);
    const std::uint16_t port = endpoint_start(fake.token_port);

    // Both values are padded with blanks, and the checks below expect them trimmed.
    const Json configured = answer("discord_configure", {{"clientId", " 1234 "}, {"clientSecret", " shh-secret "}});
    ASSERT_EQ(configured["ok"], true) << configured.dump();
    EXPECT_EQ(configured["status"]["clientId"], "1234");
    EXPECT_EQ(configured["status"]["configured"], true);
    // A stored secret makes the application configured, but only a sign-in makes it authorized.
    EXPECT_EQ(configured["status"]["authorized"], false);
    // Read back from the file, so this shows that the secret was stored and not just held in
    // memory.
    EXPECT_EQ(host::discord_tokens_load(host::discord_tokens_path()).secret, "shh-secret");

    const Json connected = answer("discord_connect");
    ASSERT_EQ(connected["ok"], true) << connected.dump();
    EXPECT_EQ(connected["user"], "tester");
    const Json status = connected["status"];
    // Rebuilt with the status it carried and compared as text, so an extra key or another order
    // fails.
    EXPECT_EQ(connected.dump(), Json({{"ok", true}, {"user", "tester"}, {"status", status}}).dump());
    EXPECT_EQ(status["connected"], true);
    EXPECT_EQ(status["authorized"], true);
    EXPECT_EQ(status["muted"], false);
    EXPECT_EQ(status["serving"], true);
    EXPECT_EQ(status["error"], "");
    EXPECT_EQ(fake.frames_at_least("in", "AUTHORIZE", 1).size(), 1u);
    // The fake records what the token endpoint was sent: the secret from the configure call and
    // the code from the approved prompt.
    const Json token = fake.wait_for([](const Json& line) { return line.value("ev", "") == "token"; });
    EXPECT_EQ(token["form"]["client_secret"], "shh-secret");
    EXPECT_EQ(token["form"]["code"], "the-code");

    // was_muted tells the state before the request: the microphone was open, as the status above
    // said.
    EXPECT_EQ(body_of(get(port, "/mute")), R"({"muted":true,"was_muted":false})");
    ASSERT_EQ(fake.frames_at_least("in", "SET_VOICE_SETTINGS", 1).size(), 1u);
    EXPECT_EQ(answer("discord_status")["holding"], true);

    const Json disconnected = answer("discord_disconnect");
    EXPECT_EQ(disconnected["ok"], true);
    const Json after = disconnected["status"];
    EXPECT_EQ(after["connected"], false);
    EXPECT_EQ(after["holding"], false);
    // Without a connection the microphone's state is unknown, which is null and not false.
    EXPECT_EQ(after["muted"], nullptr);
    EXPECT_EQ(after["hasSecret"], false);
    EXPECT_EQ(after["authorized"], false);
    // Disconnecting drops the credential, while the application's id and the last user's name
    // stay.
    EXPECT_EQ(after["clientId"], "1234");
    EXPECT_EQ(after["user"], "tester");
    EXPECT_FALSE(std::filesystem::exists(host::discord_tokens_path()));

    // Ending the hold let the microphone be: it stays muted, and without the credential the
    // endpoint cannot unmute it either.
    const std::string unmute = get(port, "/unmute");
    EXPECT_TRUE(unmute.starts_with("HTTP/1.1 500")) << unmute;
    EXPECT_EQ(body_of(unmute), R"({"error":"No Discord client secret is configured in Corvanta's settings."})");
    // Read without waiting, since the refused unmute has been answered by now. The one frame is
    // the earlier mute.
    const auto sets = fake.frames("in", "SET_VOICE_SETTINGS");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]["body"]["args"], Json({{"mute", true}}));
}

TEST_F(DiscordCommands, FailedSignInsAreAnswersAndStoreNothingWrong) {
    test::FakeDiscord fake(temp.path().string(), "0", true);
    endpoint_start(fake.token_port);

    // With an id but no secret the sign-in is refused, and the answer still carries a status.
    const Json no_secret = answer("discord_connect");
    EXPECT_EQ(no_secret["ok"], false);
    EXPECT_EQ(no_secret["error"], "Fill in the Discord application's client secret first.");
    EXPECT_EQ(no_secret["status"]["connected"], false);

    ASSERT_EQ(answer("discord_configure", {{"clientId", "1234"}, {"clientSecret", "shh-secret"}})["ok"], true);
    struct Case {
        Json script;
        std::string error;
        // The refresh token expected in the file after the attempt, empty when none may have been
        // stored.
        std::string refresh_kept;
    };
    // The rows follow the sign-in step by step: the prompt, the code, the token exchange, then the
    // use of the token. They share one fake and one token file, so the row that leaves a refresh
    // token behind comes last.
    const std::vector<Case> cases{
        {{{"authorize", "refuse"}}, "Discord refused AUTHORIZE: User rejected the authorization (code 4006)", ""},
        {{{"authorize", "nocode"}}, "Discord approved the request but sent no code", ""},
        {{{"authorize", "approve"}, {"token", "401"}},
         "Discord's token endpoint answered 401 Unauthorized — check the client secret in Corvanta's settings: "
         "{\"error\":\"invalid_client\"}",
         ""},
        {{{"token", "html"}}, "Discord's token endpoint sent something odd: ", ""},
        {{{"token", "noaccess"}}, "Discord's reply carried no access token", ""},
        // The exchange went through, so its tokens are kept though Discord then refused them.
        {{{"token", "ok"}, {"authenticate", "refuse"}}, "Discord refused AUTHENTICATE: Invalid access token (code 4006)",
         "refresh-new"},
    };
    for (const Case& c : cases) {
        fake.set(c.script);
        const Json refused = answer("discord_connect");
        EXPECT_EQ(refused["ok"], false) << c.script.dump();
        // Only the start is compared, because some messages go on with details of the reply.
        EXPECT_TRUE(refused["error"].get<std::string>().starts_with(c.error)) << refused.dump();
        EXPECT_EQ(refused["status"]["connected"], false) << c.script.dump();
        // The sign-in's failure is the answer's alone; the status keeps no error of it.
        EXPECT_EQ(refused["status"]["error"], "") << c.script.dump();
        const core::DiscordTokens kept = host::discord_tokens_load(host::discord_tokens_path());
        // A failed sign-in must not cost the user the secret, or the next attempt would need it
        // typed again.
        EXPECT_EQ(kept.secret, "shh-secret") << c.script.dump();
        EXPECT_EQ(kept.refresh, c.refresh_kept) << c.script.dump();
    }
}

TEST_F(DiscordCommands, BeforeTheEndpointStartsTheSettingAndTheFileDecide) {
    // A number, not text: it counts as no id at all, so the status shows an empty one.
    app.state->settings->put_key("discordClientId", 1234);
    const Json status = answer("discord_status");
    // Compared as text, which pins every key and its order. The port is named although nothing
    // serves on it yet.
    EXPECT_EQ(status.dump(), Json({{"serving", false}, {"port", 7900}, {"configured", false}, {"clientId", ""},
                                   {"hasClientId", false}, {"hasSecret", false}, {"authorized", false},
                                   {"connected", false}, {"muted", nullptr}, {"holding", false}, {"user", ""},
                                   {"error", ""}, {"storage", true}})
                                 .dump());

    // Nothing binds without a client id, and the answer carries no status.
    EXPECT_EQ(answer("discord_connect").dump(),
              Json({{"ok", false}, {"error", "No Discord application is configured yet."}}).dump());

    ASSERT_TRUE(host::discord_tokens_save(host::discord_tokens_path(), {"shh", "a", "r", 0}).ok());
    // Stored with its blanks and trimmed when read, so the status says 5678 while the setting
    // stays as written.
    app.state->settings->put_key("discordClientId", "  5678\t");
    EXPECT_EQ(answer("discord_status")["clientId"], "5678");
    EXPECT_EQ(answer("discord_status")["authorized"], true);
    // There is no endpoint to ask, so the command works on the token file itself and removes it.
    const Json disconnected = answer("discord_disconnect");
    EXPECT_EQ(disconnected["ok"], true);
    EXPECT_EQ(disconnected["status"]["hasSecret"], false);
    EXPECT_EQ(disconnected["status"]["clientId"], "5678");
    EXPECT_FALSE(std::filesystem::exists(host::discord_tokens_path()));

    // An argument of the wrong type rejects the call, unlike a failed sign-in, and leaves the
    // setting as it was.
    const Answer numeric = call("discord_configure", {{"clientId", 1234}});
    EXPECT_FALSE(numeric.resolved);
    EXPECT_TRUE(numeric.value.get<std::string>().starts_with("invalid args `clientId` for command `discord_configure`"))
        << numeric.value.dump();
    EXPECT_EQ(app.state->settings->snapshot()["discordClientId"], "  5678\t");

    // A blank id is written as the empty text, and the secret is kept.
    ASSERT_TRUE(host::discord_tokens_save(host::discord_tokens_path(), {"shh", "", "", 0}).ok());
    // A blank id clears the setting, but a blank secret means no change, so the page can save
    // without knowing the stored one.
    const Json cleared = answer("discord_configure", {{"clientId", "  "}, {"clientSecret", "   "}});
    EXPECT_EQ(cleared["ok"], true);
    EXPECT_EQ(cleared["status"]["hasClientId"], false);
    EXPECT_EQ(cleared["status"]["hasSecret"], true);
    EXPECT_EQ(app.state->settings->snapshot()["discordClientId"], "");
    // None of the calls above made an endpoint as a side effect.
    EXPECT_FALSE(app.state->mute_endpoint.get());
}

TEST_F(DiscordCommands, ASignInThatCannotBeSealedKeepsMutingForTheRun) {
    test::FakeDiscord fake(temp.path().string(), "0", true);
    const std::uint16_t port = endpoint_start(fake.token_port);
    ASSERT_EQ(answer("discord_configure", {{"clientId", "1234"}, {"clientSecret", "shh-secret"}})["ok"], true);
    // Taken after the configure call, so it holds the secret but no tokens of a sign-in.
    const std::string sealed_before = *test::file_text(host::discord_tokens_path());

    fake.set({{"authorize", "held"}});
    // On a thread of its own, because the call blocks while the fake holds the prompt and this
    // test has to act in the meantime.
    auto connecting = std::async(std::launch::async, [this] { return answer("discord_connect"); });
    // Once the AUTHORIZE request is seen, the sign-in is past its start and waiting for the user.
    // The body is checked to be an object first, since asking any other JSON value for a key
    // throws.
    fake.wait_for([](const Json& line) {
        return line.value("ev", "") == "frame" && line.value("dir", "") == "in" && line["body"].is_object() &&
               line["body"].value("cmd", "") == "AUTHORIZE";
    });
    // The key turns unusable while the user looks at Discord's prompt.
    ASSERT_EQ(::chmod((temp / "local" / "Corvanta" / "seal.key").c_str(), 0644), 0);
    fake.release();
    const Json connected = connecting.get();
    EXPECT_EQ(connected["ok"], true) << connected.dump();
    EXPECT_EQ(connected["status"]["connected"], true);
    // The sign-in itself succeeds; that it could not be stored shows in `storage` and in the
    // status's error.
    EXPECT_EQ(connected["status"]["storage"], false);
    EXPECT_EQ(connected["status"]["error"], std::string(host::k_discord_no_storage));
    // The file is the same byte for byte: the failed save neither emptied nor replaced what was
    // sealed before.
    EXPECT_EQ(test::file_text(host::discord_tokens_path()), sealed_before);

    // The credential held for the run still mutes, after the connection was dropped too.
    run(host::discord_client_id_set(*app.state->mute_endpoint.get()->mute, "1234-other"));
    run(host::discord_client_id_set(*app.state->mute_endpoint.get()->mute, "1234"));
    EXPECT_EQ(body_of(get(port, "/mute")), R"({"muted":true,"was_muted":false})");
    EXPECT_EQ(fake.frames_at_least("in", "SET_VOICE_SETTINGS", 1).size(), 1u);
}

}  // namespace discord_commands_test
}  // namespace
