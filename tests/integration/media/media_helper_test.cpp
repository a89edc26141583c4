// The media helper program itself, on a session bus of the test's own with stand-in MPRIS
// players: what it reports, what its requests do, whose players it leaves out, what it makes of
// bad input and of no bus at all, and that it ends with its parent.
#include <signal.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/base/json.hpp"
#include "tests/integration/media/media_support.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace corvanta::test;
using core::Json;

namespace {
namespace media_helper_test {

std::unique_ptr<LineChild> helper_start(int excluded_pid, std::vector<std::pair<std::string, std::string>> env) {
    return std::make_unique<LineChild>(
        spawn_of(CORVANTA_MEDIA_HELPER, {"--exclude-pid", std::to_string(excluded_pid)}, std::move(env)));
}

Json parsed(const std::optional<std::string>& line) {
    return line ? Json::parse(*line, nullptr, false) : Json(Json::value_t::discarded);
}

// A state line naming `title`.
std::function<bool(const std::string&)> state_with(const std::string& title) {
    return [title](const std::string& line) {
        Json state = Json::parse(line, nullptr, false);
        return state.is_object() && state.value("title", Json()) == title;
    };
}

TEST(MediaHelper, ReportsThePlayerAndCarriesOutNext) {
    PrivateBus bus;
    // The bus daemon is no player's parent: nothing of the test's is left out.
    auto helper = helper_start(bus.pid(), bus.env());
    EXPECT_EQ(helper->next(), "null");

    auto player = fake_player_start(bus, "corvanta_test_a", "Playing", {"Song A", "Song B"});
    auto first = helper->until(state_with("Song A"));
    ASSERT_TRUE(first) << "Song A was never reported";
    EXPECT_EQ(parsed(first), Json::parse(R"({"available":true,"player":"corvanta_test_a","status":"Playing",
        "title":"Song A","artist":"The Stand-ins, Guest","album":"Fixtures","positionMs":1500,"durationMs":180000})"));

    helper->send("{\"id\":1,\"name\":\"next\",\"value\":null}\n");
    EXPECT_EQ(player->next(), "Next");
    bool answered = false;
    bool reported = false;
    while (!(answered && reported)) {
        auto line = helper->next();
        ASSERT_TRUE(line) << "the answer or Song B did not come";
        answered = answered || parsed(line) == Json::parse(R"({"id":1,"ok":true})");
        reported = reported || state_with("Song B")(*line);
    }

    // The player leaving leaves nothing to report.
    player.reset();
    EXPECT_TRUE(helper->until([](const std::string& line) { return line == "null"; }));

    helper->send("{\"id\":2,\"name\":\"play\",\"value\":null}\n");
    EXPECT_EQ(parsed(helper->next()), Json::parse(R"({"id":2,"ok":false,"error":"nothing is playing"})"));
    helper->send("{\"name\":\"quit\"}\n");
    EXPECT_TRUE(helper->ended());
    EXPECT_EQ(helper->wait(), 0);
}

TEST(MediaHelper, PlayersOfTheExcludedTreeAreLeftOut) {
    PrivateBus bus;
    // The hidden player is a child of the excluded shell, and playing: were it not left out, it
    // would be the one chosen over the paused one.
    LineChild excluded(spawn_of("bash", {"-c", "\"$0\" corvanta_test_hidden Playing 'Hidden Song' <&0 & wait",
                                         CORVANTA_FAKE_MPRIS_PLAYER},
                                bus.env()));
    ASSERT_EQ(excluded.next(), "ready");
    auto shown = fake_player_start(bus, "corvanta_test_shown", "Paused", {"Song A"});

    auto helper = helper_start(excluded.pid(), bus.env());
    const Json first = parsed(helper->next());
    EXPECT_EQ(first.value("title", Json()), "Song A") << first.dump();
    EXPECT_EQ(first.value("status", Json()), "Paused");

    helper->send("{\"id\":1,\"name\":\"toggle\",\"value\":null}\n");
    EXPECT_EQ(shown->next(), "PlayPause");
    EXPECT_TRUE(helper->until([](const std::string& line) { return line == R"({"id":1,"ok":true})"; }));
}

TEST(MediaHelper, WithoutASessionBusEveryRequestIsRefusedAndBadLinesAreNotAnswered) {
    TempFolder folder;
    auto helper = helper_start(1, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder / "no-bus").string()}});
    EXPECT_EQ(helper->next(), "null");

    // None of these is a request: each would be answered ahead of request 8 otherwise.
    const std::string long_request = "{\"id\":5,\"name\":\"play\",\"pad\":\"" + std::string(1024 * 1024, 'x') + "\"}";
    for (const std::string& line : {std::string("plain text"), long_request, std::string(R"({"id":"7","name":"play"})"),
                                    std::string(R"({"id":7.5,"name":"play"})"), std::string(R"({"id":-7,"name":"play"})"),
                                    std::string(R"([{"id":9,"name":"play"}])"), std::string("{\"id\":6,\"name\":\"\xff\"}")})
        helper->send(line + "\n");
    helper->send("{\"id\":8,\"name\":\"play\",\"value\":null}\r\n");
    EXPECT_EQ(helper->next(), R"({"id":8,"ok":false,"error":"no media session on this machine"})");

    // A last line without its line feed still counts, and the end of input ends the helper.
    helper->send(R"({"id":10,"name":"next"})");
    helper->input_close();
    EXPECT_EQ(helper->next(), R"({"id":10,"ok":false,"error":"no media session on this machine"})");
    EXPECT_TRUE(helper->ended());
    EXPECT_EQ(helper->wait(), 0);
}

TEST(MediaHelper, EndsWithItsParentAndLeadsAGroupOfItsOwn) {
    TempFolder folder;
    // Started directly, so that only the death of its parent can end the helper; its input stays
    // open all along.
    LineChild parent(spawn_of("bash", {"-c", "\"$0\" --exclude-pid 1 <&0 & echo $!; wait", CORVANTA_MEDIA_HELPER},
                              {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder / "no-bus").string()}}),
                     LineChild::Held::Direct);
    // Its pid comes from the shell at once, its "null" once it has set itself up.
    int helper_pid = 0;
    bool set_up = false;
    while (helper_pid == 0 || !set_up) {
        auto line = parent.next();
        ASSERT_TRUE(line) << "the helper did not start";
        if (*line == "null")
            set_up = true;
        else
            helper_pid = std::stoi(*line);
    }
    auto info = process_info(helper_pid);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->group, helper_pid);
    EXPECT_EQ(info->ppid, parent.pid());

    ::kill(parent.pid(), SIGKILL);
    const bool ended = parent.ended();
    if (!ended)
        ::kill(helper_pid, SIGKILL);
    EXPECT_TRUE(ended) << "the helper outlived its parent";
}

}  // namespace media_helper_test
}  // namespace
