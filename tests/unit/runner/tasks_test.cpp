// Checklist grammar: which lines are tasks, nesting, fences, keys that survive edits, and what a
// pass may start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runner/tasks.hpp"

using namespace corvanta::core;

namespace {
namespace tasks_test {

// Checks how a checklist in Markdown becomes tasks, and what is derived from them: parents,
// prompts, runnable tasks and the reading sent to the page. Each test feeds text to
// run_tasks_parse and passes the result on to run_prompts, run_runnable or run_reading. Tasks
// refer to each other by index in document order, while a key names a task by its text and its
// count among equal texts. This helper builds such a key as the count, a NUL byte and the text.
std::string key(std::size_t occurrence, const std::string& text) {
    std::string made = std::to_string(occurrence);
    // Appended as a char, since a "\0" literal would be taken as an empty string and add nothing.
    made += '\0';
    return made + text;
}

std::vector<std::string> texts(std::string_view text) {
    std::vector<std::string> out;
    for (const RunTask& task : run_tasks_parse(text))
        out.push_back(task.text);
    return out;
}

// A task is one of the bullets -, * or +, at least one space, a box holding a space, x or X, then
// white space and some text. The indent must stay under 8 columns with a tab counting four, so a
// tab and three spaces make 7 and pass, while two tabs make 8 and do not. Text is trimmed of wide
// spaces too.
TEST(RunTasks, LineGrammar) {
    const struct {
        std::string line;
        std::string text;  // empty: not a task
        bool done;
    } cases[] = {
        {"- [ ] a", "a", false},
        {"* [x] b", "b", true},
        {"+ [X] c", "c", true},
        {"-    [ ]   spaced  ", "spaced", false},
        {"- [ ]\ttabbed", "tabbed", false},
        {"- [ ] \u3000wide space\u3000", "wide space", false},
        {"1. [ ] d", "", false},
        {"- [-] e", "", false},
        {"-[ ] f", "", false},
        {"- [ ]g", "", false},
        {"-\t[ ] h", "", false},
        {"- [ ]", "", false},
        {"- [ ]   ", "", false},
        {"- [ ]\r", "", false},
        {"- [x]", "", false},
        {"- [ ", "", false},
        {"- [", "", false},
        {"-", "", false},
        {"- [  ] two spaces", "", false},
        {"        - [ ] i", "", false},       // 8 columns
        {"\t\t- [ ] j", "", false},           // 8 columns
        {"\t   - [ ] k", "k", false},         // 7 columns
        {"       - [ ] seven", "seven", false},
        {"text - [ ] not at the start", "", false},
    };
    for (const auto& test : cases) {
        const auto tasks = run_tasks_parse(test.line);
        if (test.text.empty()) {
            EXPECT_TRUE(tasks.empty()) << test.line;
            continue;
        }
        ASSERT_EQ(tasks.size(), 1u) << test.line;
        EXPECT_EQ(tasks[0].text, test.text) << test.line;
        EXPECT_EQ(tasks[0].done, test.done) << test.line;
        // The mark is the byte offset of the character inside the box: for "- [ ] a" it is 3, with
        // the brackets at 2 and 4.
        EXPECT_EQ(test.line[tasks[0].mark - 1], '[') << test.line;
        EXPECT_EQ(test.line[tasks[0].mark + 1], ']') << test.line;
    }
}

// A task's parent is the nearest earlier task with a smaller indent, and prose or blank lines
// between them do not break the chain. D, at 2 columns, passes over C at 4 and B at 2 and lands on
// A. G, at 2, passes over F at 4 and lands on E, which is index 4.
TEST(RunTasks, NestingGivesParentsAndPrompts) {
    const std::string text =
        "# Release plan\n"
        "- [ ] A\n"
        "  - [ ] B\n"
        "    - [ ] C\n"
        "Some prose in between.\n"
        "\n"
        "  - [ ] D\n"
        "- [ ] E\n"
        "\t- [ ] F\n"       // a tab is four columns: deeper than E
        "  - [ ] G\n";      // shallower than F, deeper than E
    const auto tasks = run_tasks_parse(text);
    ASSERT_EQ(texts(text), (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G"}));
    const std::optional<std::size_t> none;
    const std::vector<std::optional<std::size_t>> parents = {none, 0, 1, 0, none, 4, 4};
    for (std::size_t i = 0; i < tasks.size(); ++i)
        EXPECT_EQ(tasks[i].parent, parents[i]) << tasks[i].text;

    // A prompt names the ancestors from the outermost in, then a blank line and the task's own
    // text. A top-level task is its text alone.
    const auto prompts = run_prompts(tasks);
    EXPECT_EQ(prompts[0], "A");
    EXPECT_EQ(prompts[2], "Part of: A \u2192 B\n\nC");
    EXPECT_EQ(prompts[3], "Part of: A\n\nD");
}

// A task may start when it is open itself and its parent is ticked or absent. Only the direct
// parent counts: in the last case C may start because B is ticked, although A above it is still
// open.
TEST(RunTasks, RunnableWaitsForTheParentsTick) {
    const struct {
        std::string text;
        std::vector<std::size_t> runnable;
    } cases[] = {
        {"- [ ] A\n  - [ ] B\n    - [ ] C\n- [ ] E\n", {0, 3}},
        {"- [x] A\n  - [ ] B\n    - [ ] C\n- [ ] E\n", {1, 3}},
        {"- [x] A\n  - [x] B\n    - [ ] C\n- [x] E\n", {2}},
        // Done under an open parent: not runnable, still counted done; its own child may start.
        {"- [ ] A\n  - [x] B\n    - [ ] C\n", {0, 2}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(run_runnable(run_tasks_parse(test.text)), test.runnable) << test.text;

    const Json reading = run_reading("plan.md", "plan.md", run_tasks_parse(cases[3].text));
    EXPECT_EQ(reading["done"], 1);
    EXPECT_EQ(reading["total"], 3);
}

// A fence closes only on its own character, so ~~~ inside a ``` block changes nothing. The closing
// line may be indented differently, and a fence that is never closed hides the rest of the text.
TEST(RunTasks, FencesHideTheirLines) {
    const struct {
        std::string text;
        std::vector<std::string> tasks;
    } cases[] = {
        {"- [ ] a\n```\n- [ ] hidden\n```\n- [ ] b\n", {"a", "b"}},
        {"  ```sh\n- [ ] hidden\n    ```\n- [ ] b\n", {"b"}},
        {"```\n~~~\n- [ ] hidden\n~~~\n- [ ] still hidden\n```\n- [ ] c\n", {"c"}},
        {"~~~\n```\n- [ ] hidden\n~~~\n- [ ] d\n", {"d"}},
        {"- [ ] a\n```\n- [ ] never\n- [ ] seen\n", {"a"}},
        {"- [ ] ```not a fence```\n", {"```not a fence```"}},
        {"``` \r\n- [ ] hidden\r\n```\r\n- [ ] e\r\n", {"e"}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(texts(test.text), test.tasks) << test.text;

    // Gives the fence character after any indent, or nothing when there are fewer than three or
    // other text comes first.
    EXPECT_EQ(run_fence_open("   ```js"), '`');
    EXPECT_EQ(run_fence_open("\t~~~"), '~');
    EXPECT_EQ(run_fence_open("``"), std::nullopt);
    EXPECT_EQ(run_fence_open("x```"), std::nullopt);
}

TEST(RunTasks, KeysSurviveEditsAboveAndMarksCountBytes) {
    const std::string before = "intro\n- [ ] Ship it\n- [ ] Other\n- [ ] Ship it\n";
    const std::string after = "- [ ] Ship it\n- [ ] Other\n- [ ] Ship it\n";
    const auto a = run_tasks_parse(before);
    const auto b = run_tasks_parse(after);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(a[0].key, key(0, "Ship it"));
    // The count runs over equal texts only, so the second "Ship it" has 1 although it is the third
    // task.
    EXPECT_EQ(a[2].key, key(1, "Ship it"));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(a[i].key, b[i].key);
        EXPECT_EQ(a[i].line, b[i].line + 1);
        // The removed "intro" line is 6 bytes with its newline, so offsets shift by 6 and line
        // numbers by one, while the keys stay.
        EXPECT_EQ(a[i].mark, b[i].mark + 6);
        EXPECT_EQ(before[a[i].mark], ' ');
    }

    // Carriage returns belong to their lines and count in every later offset; a BOM counts too.
    const std::string crlf = "\xEF\xBB\xBFtitle\r\n\r\n- [ ] a\r\n  * [x] b\r\n";
    const auto tasks = run_tasks_parse(crlf);
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].text, "a");
    EXPECT_EQ(tasks[0].line, 2u);
    EXPECT_EQ(tasks[0].mark, 3u + 7 + 2 + 3);
    // From the first mark, 6 bytes remain on its line with CR and LF, then 5 lead up to the next
    // box.
    EXPECT_EQ(tasks[1].mark, tasks[0].mark + 6 + 5);
    EXPECT_EQ(tasks[1].parent, 0u);
}

// The whole text must be one pair of backquotes with something other than spaces inside. The
// command is trimmed, and a further backquote or any text outside makes the task a plain prompt.
TEST(RunTasks, CommandTasksAreOneBackquotedCommand) {
    const struct {
        std::string text;
        std::optional<std::string> command;
    } cases[] = {
        {"`npm test`", "npm test"},
        {"`  make -j4 `", "make -j4"},
        {"`x`", "x"},
        {"`npm test` and fix what fails", std::nullopt},
        {"`   `", std::nullopt},
        {"``", std::nullopt},
        {"`a`b`", std::nullopt},
        {"run `npm test`", std::nullopt},
    };
    for (const auto& test : cases) {
        const auto tasks = run_tasks_parse("- [ ] " + test.text);
        ASSERT_EQ(tasks.size(), 1u) << test.text;
        EXPECT_EQ(tasks[0].command, test.command) << test.text;
        EXPECT_EQ(tasks[0].kind(), test.command ? "command" : "prompt") << test.text;
    }
}

TEST(RunTasks, ReadingShapeForThePage) {
    const Json reading = run_reading("/p/plan.md", "plan.md", run_tasks_parse("- [ ] A\n  - [x] `make`\n"));
    // Compared as text, so the order of the keys counts too. The second mark is 8 bytes of first
    // line plus 5, and a ticked task still has its prompt.
    EXPECT_EQ(reading.dump(),
              R"({"path":"/p/plan.md","name":"plan.md","tasks":[)"
              R"({"key":"0\u0000A","line":0,"mark":3,"parent":null,"text":"A","done":false,"kind":"prompt","command":null},)"
              R"({"key":"0\u0000`make`","line":1,"mark":13,"parent":0,"text":"`make`","done":true,"kind":"command","command":"make"}],)"
              R"("prompts":["A","Part of: A\n\n`make`"],"runnable":[0],"done":1,"total":2,"ok":true})");
}

TEST(RunTasks, ManyIdenticalTasksKeepTheirOccurrences) {
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "- [ ] Ship it\n";
    const auto tasks = run_tasks_parse(text);
    ASSERT_EQ(tasks.size(), 100000u);
    EXPECT_EQ(tasks.back().key, key(99999, "Ship it"));
    // Each line is 14 bytes with its newline, so the last mark is 1399989.
    EXPECT_EQ(tasks.back().mark, 99999u * 14 + 3);
}

}  // namespace tasks_test
}  // namespace
