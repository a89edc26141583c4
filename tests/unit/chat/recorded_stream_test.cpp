// What the real CLI wrote over two turns (tests/fixtures/chat) becomes the frames the tile draws:
// each streamed text once, the settled messages, the ask with the agent's own suggestions, the
// tool's result and both turns' costs; its own bookkeeping lines make none.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/chat/frame_parse.hpp"

using namespace corvanta;
using core::Json;

namespace {
namespace recorded_stream_test {

// Replays a recorded session and checks the frames it makes. recorded_frames reads the fixture
// line by line, drops the lines that make no frame and keeps the JSON of the rest in order. The
// test first fixes the sequence of kinds and then looks at single frames by index, so a change to
// the recording means changing those indices too. If the file cannot be opened, the list is empty
// and the comparison of kinds fails.
std::vector<Json> recorded_frames() {
    std::ifstream in(std::string(CORVANTA_SOURCE_DIR) + "/tests/fixtures/chat/turns.jsonl");
    std::vector<Json> frames;
    for (std::string line; std::getline(in, line);)
        if (auto frame = core::chat_frame_parse(line))
            frames.push_back(core::chat_frame_json(*frame));
    return frames;
}

TEST(ChatRecordedStream, TwoTurnsGiveTheirFramesInOrder) {
    const auto frames = recorded_frames();
    std::vector<std::string> kinds;
    for (const auto& frame : frames)
        kinds.push_back(frame["kind"].get<std::string>());
    // The first turn takes indices 0 to 4 and the second 5 to 14, each from ready to done.
    const std::vector<std::string> expected = {
        "ready", "delta", "delta", "assistant", "done",
        "ready", "toolDelta", "toolDelta", "toolDelta", "assistant", "permission", "toolResult",
        "delta", "assistant", "done"};
    // Has to be an ASSERT: the indices used below are valid only if this sequence holds.
    ASSERT_EQ(kinds, expected);

    std::string streamed;
    // The full greeting is 20 characters long, so the size check stops collecting once it is
    // complete and keeps the second turn's delta out.
    for (const auto& frame : frames)
        if (frame["kind"] == "delta" && streamed.size() < 20)
            streamed += frame["text"].get<std::string>();
    EXPECT_EQ(streamed, "Hello from the mock.");
    EXPECT_EQ(frames[3]["text"], "Hello from the mock.");
    EXPECT_FALSE(frames[0]["sessionId"].get<std::string>().empty());
    EXPECT_EQ(frames[0]["sessionId"], frames[5]["sessionId"]);
    EXPECT_EQ(frames[4]["cost"]["inputTokens"], 1200);
    EXPECT_EQ(frames[4]["cost"]["cacheReadTokens"], 34);
    EXPECT_EQ(frames[4]["isError"], false);

    const Json& tool = frames[9]["tools"][0];
    EXPECT_EQ(tool["name"], "Bash");
    EXPECT_EQ(tool["input"]["command"], "touch made");
    const Json& ask = frames[10];
    // The ask, and the result at index 11, must carry the id of the tool call at index 9, which is
    // what ties the three frames together.
    EXPECT_EQ(ask["toolUseId"], tool["id"]);
    EXPECT_EQ(ask["summary"], "Make a file");
    EXPECT_EQ(ask["blockedPath"], "/home/dev/demo/made");
    std::vector<std::string> labels;
    for (const auto& choice : ask["choices"])
        labels.push_back(choice["label"].get<std::string>());
    EXPECT_EQ(labels, (std::vector<std::string>{"Always allow touch made", "Always allow in demo",
                                                "Allow all edits this session"}));
    EXPECT_EQ(frames[11]["toolUseId"], tool["id"]);
    EXPECT_EQ(frames[11]["isError"], false);
    EXPECT_EQ(frames[13]["text"], "Made it.");
}

}  // namespace recorded_stream_test
}  // namespace
