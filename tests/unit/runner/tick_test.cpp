// Ticking: the request's reading, the one-byte change, and the refusals when the file changed.
#include <gtest/gtest.h>

#include <string>

#include "core/runner/tasks.hpp"
#include "core/runner/tick.hpp"

using namespace corvanta::core;

namespace {
namespace tick_test {

// Checks how a box in a checklist file is ticked, from the page's request to the changed text.
// run_tick_request reads path, key and mark, run_box_tick changes one box at an offset, and
// run_tick_change finds the task by key and compares its mark before ticking. The page's mark may
// be out of date, so a mismatch refuses the tick and no other box is touched. Keys are built as
// the parser builds them: count, NUL, text.
std::string key(std::size_t occurrence, const std::string& text) {
    std::string made = std::to_string(occurrence);
    made += '\0';
    return made + text;
}

// Folds the three possible results into one string, so that a table row can state any of them: the
// refusal, "already", or the new text.
std::string outcome(const Result<RunTickChange>& change) {
    if (!change)
        return change.error();
    return change->already ? "already" : change->text;
}

// Path and key must be non-empty strings. The mark is lenient: anything but a non-negative
// integer, or none at all, reads as 0, which is no box in a parsed task and so is refused later as
// moved. The largest 64-bit value must come through unchanged.
TEST(RunTick, RequestNeedsAPathAndAKey) {
    const std::string none = "that request does not name a task";
    const struct {
        Json payload;
        std::string error;
        std::uint64_t mark;
    } cases[] = {
        {Json::parse(R"({"path": "plan.md", "key": "k", "mark": 12})"), "", 12},
        {Json::parse(R"({"path": "plan.md", "key": "k", "mark": -1})"), "", 0},
        {Json::parse(R"({"path": "plan.md", "key": "k", "mark": 12.5})"), "", 0},
        {Json::parse(R"({"path": "plan.md", "key": "k", "mark": "12"})"), "", 0},
        {Json::parse(R"({"path": "plan.md", "key": "k", "mark": true})"), "", 0},
        {Json::parse(R"({"path": "plan.md", "key": "k", "mark": 18446744073709551615})"), "", 18446744073709551615u},
        {Json::parse(R"({"path": "plan.md", "key": "k"})"), "", 0},
        {Json::parse(R"({"path": "plan.md", "mark": 12})"), none, 0},
        {Json::parse(R"({"path": "plan.md", "key": "", "mark": 12})"), none, 0},
        {Json::parse(R"({"path": "plan.md", "key": 5})"), none, 0},
        {Json::parse(R"({"path": "", "key": "k"})"), none, 0},
        {Json::parse(R"({"path": ["plan.md"], "key": "k"})"), none, 0},
        {Json::parse(R"([{"path": "plan.md", "key": "k"}])"), none, 0},
        {Json::parse(R"("plan.md")"), none, 0},
        {Json(nullptr), none, 0},
    };
    for (const auto& test : cases) {
        const auto request = run_tick_request(test.payload);
        // An empty error in the table stands for a request that is accepted.
        EXPECT_EQ(request ? std::string() : request.error(), test.error) << test.payload.dump();
        if (request) {
            EXPECT_EQ(request->mark, test.mark) << test.payload.dump();
            EXPECT_EQ(request->path, "plan.md");
        }
    }
}

// Offsets 3, 11 and 19 are the three list boxes, and 29 is the box in the last line. The text is
// 34 bytes long, so 34 is the first offset past the end and gets the other refusal.
TEST(RunTick, BoxAtAnOffset) {
    const std::string text = "- [ ] a\n- [x] b\n- [X] c\n(x) [ ] [ ";
    const std::string refused = "that task is no longer where it was in the file";
    const struct {
        std::uint64_t offset;
        std::string answer;
    } cases[] = {
        {3, "- [x] a\n- [x] b\n- [X] c\n(x) [ ] [ "},
        {29, "- [ ] a\n- [x] b\n- [X] c\n(x) [x] [ "},
        {11, text},
        {19, text},
        {25, text},  // an "x" counts as ticked wherever it is
        {0, refused},
        {1, refused},  // a space, but not inside a box
        {2, refused},
        {30, refused},
        {31, refused},
        {33, refused},  // "[ " at the very end has no "]"
        {34, "that task is no longer in the file"},
        {1000, "that task is no longer in the file"},
    };
    for (const auto& test : cases) {
        const auto ticked = run_box_tick(text, test.offset);
        EXPECT_EQ(ticked ? *ticked : ticked.error(), test.answer) << test.offset;
    }
    // At offset 0 there is no byte before the space, and here none after it either, so both
    // neighbours must be checked for existence first.
    EXPECT_EQ(run_box_tick(" ", 0).error(), "that task is no longer where it was in the file");
    EXPECT_EQ(run_box_tick("", 0).error(), "that task is no longer in the file");
}

// An unknown key means the task is gone, while a known key at another offset means it moved. The
// second "Ship it" has mark 28: 14 bytes of first line, 11 of second, plus 3. Count 2 is refused
// because only 0 and 1 exist, and a key without its count matches nothing.
TEST(RunTick, FindsTheTaskByKeyAndChecksItsMark) {
    const std::string text = "- [ ] Ship it\n- [x] Done\n- [ ] Ship it\n";
    const std::string moved = std::string(run_moved_sentence);
    const struct {
        std::string text;
        std::string key;
        std::uint64_t mark;
        std::string answer;
    } cases[] = {
        {text, key(1, "Ship it"), 28, "- [ ] Ship it\n- [x] Done\n- [x] Ship it\n"},
        {text, key(0, "Ship it"), 3, "- [x] Ship it\n- [x] Done\n- [ ] Ship it\n"},
        {text, key(0, "Done"), 17, "already"},
        {"- [X] Ship it\n", key(0, "Ship it"), 3, "already"},
        // Ticked by hand and moved: the offset is looked at first.
        {"new line\n- [x] Ship it\n", key(0, "Ship it"), 3, moved},
        {"new line\n" + text, key(0, "Ship it"), 3, moved},
        {text, key(0, "Ship it"), 0, moved},
        {text, key(0, "Ship it now"), 3, "that task is no longer in the file"},
        {text, key(2, "Ship it"), 3, "that task is no longer in the file"},
        {text, "Ship it", 3, "that task is no longer in the file"},
        {"", key(0, "Ship it"), 3, "that task is no longer in the file"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(outcome(run_tick_change(test.text, test.key, test.mark)), test.answer) << test.text << test.mark;
}

// BOM, CRLF line ends, tabs and trailing blanks must all come back as they were, so the text
// cannot be rebuilt from parsed lines.
TEST(RunTick, ChangesOnlyTheBoxByte) {
    const std::string text = "\xEF\xBB\xBF# T\r\n- [ ] a  \r\n\t- [ ] b\r\n  trailing \t\r\n";
    auto tasks = run_tasks_parse(text);
    ASSERT_EQ(tasks.size(), 2u);
    const auto change = run_tick_change(text, tasks[1].key, tasks[1].mark);
    // The error is read only when the assertion fails, as gtest skips the streamed part otherwise.
    ASSERT_TRUE(change) << change.error();
    ASSERT_EQ(change->text.size(), text.size());
    // The box of the second task is at byte 23, and every other byte is compared with the
    // original.
    for (std::size_t i = 0; i < text.size(); ++i)
        EXPECT_EQ(change->text[i], i == tasks[1].mark ? 'x' : text[i]) << i;
}

}  // namespace tick_test
}  // namespace
