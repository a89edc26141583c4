// How the dashboard sorts the media helper's lines, the lines it writes, and the replies it gives
// in place of the helper.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "core/media/helper_lines.hpp"

using namespace corvanta::core;

namespace {
namespace helper_lines_test {

TEST(MediaHelperLines, OnlyAnObjectWithANonNegativeIntegerIdIsAnAnswer) {
    struct Case {
        std::string line;
        std::optional<std::uint64_t> answers;  // the id it answers; nothing for a state line
    };
    const Case cases[] = {
        {R"({"id":7,"ok":true})", 7},
        {R"({"ok":true,"id":0})", 0},
        {R"({"id":18446744073709551615})", 18446744073709551615ull},
        {R"({"id":"7"})", std::nullopt},
        {R"({"id":7.5})", std::nullopt},
        {R"({"id":7.0})", std::nullopt},
        {R"({"id":-7})", std::nullopt},
        {R"({"id":null})", std::nullopt},
        {R"({"available":true})", std::nullopt},
        {R"([{"id":7}])", std::nullopt},
        {R"("text")", std::nullopt},
        {"42", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Case& one : cases) {
        const MediaLine sorted = media_line_classify(one.line);
        if (one.answers) {
            const auto* answer = std::get_if<MediaAnswerLine>(&sorted);
            ASSERT_TRUE(answer) << one.line;
            EXPECT_EQ(answer->id, *one.answers) << one.line;
            EXPECT_EQ(answer->answer, Json::parse(one.line)) << "the whole object is handed on";
        } else {
            const auto* state = std::get_if<MediaStateLine>(&sorted);
            ASSERT_TRUE(state) << one.line;
            EXPECT_EQ(state->state, Json::parse(one.line)) << one.line;
        }
    }
}

TEST(MediaHelperLines, WhatIsNotJsonIsIgnored) {
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    for (const std::string& line : {std::string("plain text"), std::string(), std::string("{\"id\":7"),
                                    std::string("{\"id\":7}}"), deep})
        EXPECT_TRUE(std::holds_alternative<MediaIgnoredLine>(media_line_classify(line))) << line.substr(0, 40);
}

TEST(MediaHelperLines, RequestAndQuitLinesAreCompactWithTheirKeysInOrder) {
    EXPECT_EQ(media_request_line(3, "next", nullptr), "{\"id\":3,\"name\":\"next\",\"value\":null}\n");
    EXPECT_EQ(media_request_line(12, "seek", Json::parse(R"({"b":1,"a":[2]})")),
              "{\"id\":12,\"name\":\"seek\",\"value\":{\"b\":1,\"a\":[2]}}\n");
    // A name that is not UTF-8 still makes a line, not an exception.
    EXPECT_TRUE(media_request_line(1, "\xff", nullptr).ends_with("}\n"));
    EXPECT_EQ(media_quit_line, "{\"name\":\"quit\"}\n");
    EXPECT_EQ(media_quit_line.size(), 16u);
}

TEST(MediaHelperLines, RepliesInPlaceOfTheHelper) {
    EXPECT_EQ(media_state_reply(nullptr).dump(), R"({"available":false,"reason":"nothing is playing"})");
    const Json playing = Json::parse(R"({"title":"Song","available":true})");
    EXPECT_EQ(media_state_reply(playing).dump(), playing.dump());
    EXPECT_EQ(media_no_session_reply().dump(), R"({"available":false,"reason":"no media session on this machine"})");
    EXPECT_EQ(media_failure_reply(media_no_answer_text).dump(), R"({"ok":false,"error":"the media helper did not answer"})");
    EXPECT_EQ(media_start_failure_text("Permission denied (os error 13)"),
              "the media helper would not start: Permission denied (os error 13)");
}

}  // namespace helper_lines_test
}  // namespace
