// The media helper's own rules: the player it speaks for, its state line, its input lines, and
// the process tree it leaves out.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "core/media/player_state.hpp"

using namespace corvanta::core;

namespace {
namespace player_state_test {

// Checks the media helper's rules on plain values, with no bus, pipe or process behind them. One
// player is chosen from a list and turned into the state line. Input lines are sorted into
// requests, quits and lines to ignore, and command names are mapped to player methods. The last
// two tests cover reading a parent pid and climbing from a process to an excluded ancestor. This
// helper builds a player with the full bus name, which the state line later shortens.
MprisPlayer player(std::string name, std::string status, std::uint64_t touched) {
    MprisPlayer one;
    one.bus_name = "org.mpris.MediaPlayer2." + name;
    one.status = std::move(status);
    one.touched = touched;
    return one;
}

TEST(MediaPlayerChoice, PlayingBeforePausedBeforeTheRestThenTheLatestChange) {
    struct Case {
        std::vector<MprisPlayer> players;
        const char* chosen;
    };
    // Status outranks time: a player paused at 1 beats one stopped at 9. Within the same status
    // the higher touched value wins, wherever it stands in the list.
    const Case cases[] = {
        {{player("a", "Paused", 5), player("b", "Playing", 1)}, "org.mpris.MediaPlayer2.b"},
        {{player("a", "Stopped", 9), player("b", "Paused", 1)}, "org.mpris.MediaPlayer2.b"},
        {{player("a", "Playing", 2), player("b", "Playing", 3)}, "org.mpris.MediaPlayer2.b"},
        {{player("a", "Playing", 3), player("b", "Playing", 2)}, "org.mpris.MediaPlayer2.a"},
        {{player("a", "", 1), player("b", "Stopped", 2)}, "org.mpris.MediaPlayer2.b"},
        {{player("a", "Stopped", 1)}, "org.mpris.MediaPlayer2.a"},
    };
    for (const Case& one : cases) {
        const MprisPlayer* chosen = mpris_player_choose(one.players);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->bus_name, one.chosen);
    }
    // With no players there is nothing to point to, so callers must be ready for nullptr.
    EXPECT_EQ(mpris_player_choose({}), nullptr);
}

TEST(MediaPlayerChoice, TheStateLineNamesThePlayerAndItsTrack) {
    MprisPlayer chosen = player("vlc.instance42", "Playing", 1);
    chosen.title = "Song";
    chosen.artist = "A, B";
    chosen.album = "Album";
    // Microseconds are cut to milliseconds, not rounded: 1500999 gives 1500, where rounding would
    // give 1501.
    chosen.position_us = 1'500'999;
    chosen.length_us = 180'000'000;
    EXPECT_EQ(media_state_of(&chosen).dump(),
              R"({"available":true,"player":"vlc.instance42","status":"Playing","title":"Song","artist":"A, B",)"
              R"("album":"Album","positionMs":1500,"durationMs":180000})");

    // Texts and a position that were not set come out as null, as does a negative length, but the
    // keys stay in the line.
    MprisPlayer bare = player("bare", "Stopped", 1);
    bare.length_us = -1;  // what some players send for an unknown length
    EXPECT_EQ(media_state_of(&bare).dump(),
              R"({"available":true,"player":"bare","status":"Stopped","title":null,"artist":null,"album":null,)"
              R"("positionMs":null,"durationMs":null})");
    EXPECT_TRUE(media_state_of(nullptr).is_null());
}

TEST(MediaHelperInput, RequestsNeedANonNegativeIntegerId) {
    const MediaInput input = media_input_classify(R"({"id":4,"name":"next","value":{"x":1}})");
    const auto* request = std::get_if<MediaRequest>(&input);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->id, 4u);
    EXPECT_EQ(request->name, "next");
    EXPECT_EQ(request->value, Json::parse(R"({"x":1})"));

    // A name that is not a string becomes empty and a missing value becomes null, yet the line
    // still counts as a request because its id is valid.
    const MediaInput nameless = media_input_classify(R"({"id":5,"name":3})");
    ASSERT_TRUE(std::holds_alternative<MediaRequest>(nameless));
    EXPECT_EQ(std::get<MediaRequest>(nameless).name, "");
    EXPECT_TRUE(std::get<MediaRequest>(nameless).value.is_null());

    // Quit is recognised with or without an id, so it must not depend on the id check that other
    // names go through.
    EXPECT_TRUE(std::holds_alternative<MediaQuit>(media_input_classify(R"({"name":"quit"})")));
    EXPECT_TRUE(std::holds_alternative<MediaQuit>(media_input_classify(R"({"id":1,"name":"quit"})")));
    // The id must be a JSON integer of zero or more; the text "7" and 7.5 do not count. An array
    // around a request, plain text and a bare null are ignored without an error.
    for (const char* line : {R"({"id":"7","name":"play"})", R"({"id":7.5,"name":"play"})", R"({"id":-7,"name":"play"})",
                             R"({"name":"play"})", R"([{"id":1,"name":"play"}])", "plain text", "null"})
        EXPECT_TRUE(std::holds_alternative<MediaNoRequest>(media_input_classify(line))) << line;
}

TEST(MediaHelperInput, CommandNamesCallTheirPlayerMethods) {
    // Names are matched with their letter case, so Play is unknown although play is not.
    const std::map<std::string, std::optional<std::string_view>> methods = {
        {"play", "Play"}, {"pause", "Pause"},         {"toggle", "PlayPause"}, {"next", "Next"},
        {"previous", "Previous"}, {"stop", "Stop"},   {"Play", std::nullopt},  {"state", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, method] : methods)
        EXPECT_EQ(mpris_method_of(name), method) << name;
}

TEST(MediaHelperExclusion, TheParentIsReadPastTheCommandName) {
    // The parent is the second field after the closing parenthesis of the name. The search has to
    // take the last parenthesis: in the second line the first one would give 9 instead of 77.
    EXPECT_EQ(proc_stat_parent("123 (bash) S 45 123 123 0 -1"), 45);
    EXPECT_EQ(proc_stat_parent("123 (a) S 9 (b)) R 77 1 1"), 77) << "the name itself may hold \") S \"";
    // Zero is a real answer and differs from nullopt, which means that the line could not be read.
    EXPECT_EQ(proc_stat_parent("1 (init) S 0 1 1"), 0);
    EXPECT_EQ(proc_stat_parent("123 bash S 45"), std::nullopt);
    EXPECT_EQ(proc_stat_parent("123 (bash) S"), std::nullopt);
    EXPECT_EQ(proc_stat_parent("123 (bash) S x"), std::nullopt);
}

TEST(MediaHelperExclusion, DescendantsOfTheExcludedPidAreFoundUpTheTree) {
    // Each pair is a child and its parent. From 30 the climb goes over 20 to 10 and succeeds,
    // while 40 goes straight to 1 and misses it. 50 and 60 are each other's parent, so a climb
    // without a stop would not end.
    const std::map<int, int> parents = {{30, 20}, {20, 10}, {10, 1}, {40, 1}, {50, 60}, {60, 50}};
    auto parent_of = [&](int pid) -> std::optional<int> {
        auto found = parents.find(pid);
        return found == parents.end() ? std::nullopt : std::optional<int>(found->second);
    };
    EXPECT_TRUE(process_within(30, 10, parent_of));
    // A process counts as within itself.
    EXPECT_TRUE(process_within(10, 10, parent_of));
    EXPECT_FALSE(process_within(40, 10, parent_of));
    EXPECT_FALSE(process_within(50, 10, parent_of)) << "a loop ends the climb";
    EXPECT_FALSE(process_within(70, 10, parent_of)) << "an unknown parent ends the climb";
}

}  // namespace player_state_test
}  // namespace
