// Run files on disk: readings of real checklists, the files that are refused without waiting,
// and ticks that change one byte, keep links and modes, and never overwrite a newer save.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "core/runner/tasks.hpp"
#include "host/runner/run_files.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using core::Json;
using test::TempFolder;

namespace {
namespace run_files_test {

namespace fs = std::filesystem;

// The NUL is appended as a single char because appending the literal "\0" as a C string would add
// nothing. For example, key(1, "Ship it") is nine bytes: the digit 1, a NUL and the seven bytes of
// the text. Occurrences count from 0.
std::string key(std::size_t occurrence, const std::string& text) {
    std::string made = std::to_string(occurrence);
    made += '\0';
    return made + text;
}

// The mark is unsigned here, so the tests that send a negative, fractional or missing field build
// their request by hand instead.
Json tick(const fs::path& path, const std::string& task_key, std::uint64_t mark) {
    return host::run_tick(Json{{"path", path.string()}, {"key", task_key}, {"mark", mark}});
}

Json refused(const std::string& error) { return Json{{"ok", false}, {"error", error}}; }

// Answers are compared as whole objects, so an extra or missing field fails a test too. "already"
// is false when this call did the ticking.
const Json ticked = Json{{"ok", true}, {"already", false}};

// Positions where the two texts differ.
std::vector<std::size_t> differences(const std::string& a, const std::string& b) {
    // Only the common length is compared. A caller must check first that the sizes match, or an
    // added or lost tail would go unnoticed.
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            at.push_back(i);
    return at;
}

class RunFilesTest : public ::testing::Test {
protected:
    TempFolder temp;
    // Built from temp, so it has to be declared after it: members are initialised in declaration
    // order.
    fs::path plan = temp / "plan.md";
};

TEST_F(RunFilesTest, ReadingOfARealChecklist) {
    // Four boxes are written but three count, because the one between the code fences is plain
    // text. A is task 0, B is task 1 and already done, and the command is task 2.
    test::file_write(plan, "# Release\n- [ ] A\n  - [x] B\n```\n- [ ] fenced\n```\n- [ ] `make check`\n");
    const Json reading = host::run_read(plan.string());
    EXPECT_EQ(reading["ok"], true);
    EXPECT_EQ(reading["path"], plan.string());
    EXPECT_EQ(reading["name"], "plan.md");
    // A nested task carries its parent's text in its prompt, so it still makes sense when handed
    // over alone.
    EXPECT_EQ(reading["prompts"], Json::array({"A", "Part of: A\n\nB", "`make check`"}));
    // These are indexes into "tasks", not marks or line numbers. Task 1 is missing because it is
    // already ticked.
    EXPECT_EQ(reading["runnable"], Json::array({0, 2}));
    // An item that is wholly in backticks also yields a command without them, while its prompt
    // above keeps them.
    EXPECT_EQ(reading["tasks"][2]["command"], "make check");
    EXPECT_EQ(reading["done"], 1);
    EXPECT_EQ(reading["total"], 3);

    // The extension is matched without regard to case, and a checklist with no tasks is a good
    // reading with an empty array, not an error.
    test::file_write(temp / "empty.MARKDOWN", "no tasks here\n");
    const Json empty = host::run_read((temp / "empty.MARKDOWN").string());
    EXPECT_EQ(empty["ok"], true);
    EXPECT_EQ(empty["tasks"], Json::array());
    EXPECT_EQ(empty["total"], 0);
}

TEST_F(RunFilesTest, FilesThatAreRefused) {
    // Nobody ever opens this pipe for writing, so a plain blocking open for reading would hang the
    // test instead of failing it.
    ASSERT_EQ(::mkfifo((temp / "fifo.md").c_str(), 0600), 0);
    fs::create_directories(temp / "folder.md");
    // The byte E9 opens a three-byte sequence in UTF-8, but a newline follows it, so the text
    // cannot be decoded.
    test::file_write(temp / "latin1.md", "- [ ] caf\xe9\n");
    test::file_write(temp / "notes.txt", "- [ ] a\n");
    fs::create_symlink(temp / "fifo.md", temp / "to-fifo.md");
    fs::create_symlink(temp / "loop.md", temp / "loop.md");
    // The length 4 is given because the constructor would otherwise stop at the leading NUL. The
    // full path still ends in .md, so it passes the extension check and has to be refused later.
    const std::string nul_path = (temp / "plan.md").string() + std::string("\0.md", 4);
    test::file_write(plan, "- [ ] a\n");

    // plan.md.bak does not exist, yet the expected answer is about its extension: the name is
    // judged before the disk is asked. The numbers in the other messages are Linux errno values.
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {(temp / "notes.txt").string(), "notes.txt is not a markdown file"},
        {(temp / "plan.md.bak").string(), "plan.md.bak is not a markdown file"},
        {(temp / "gone.md").string(), "gone.md could not be read: No such file or directory (os error 2)"},
        {(temp / "fifo.md").string(), "fifo.md could not be read: it is not a regular file"},
        {(temp / "to-fifo.md").string(), "to-fifo.md could not be read: it is not a regular file"},
        {(temp / "folder.md").string(), "folder.md could not be read: Is a directory (os error 21)"},
        {(temp / "latin1.md").string(), "latin1.md could not be read: it is not UTF-8 text"},
        {(temp / "loop.md").string(), "loop.md could not be read: Too many levels of symbolic links (os error 40)"},
        {nul_path, std::string("plan.md\0.md", 11) + " could not be read: Invalid argument (os error 22)"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(host::run_read(test.path), refused(test.error)) << test.path;
        // Mark 3 is the space inside the brackets of "- [ ] a", and the key fits that line too.
        // Had the NUL path been cut to plan.md, this tick would have succeeded and changed the
        // file.
        EXPECT_EQ(host::run_tick(Json{{"path", test.path}, {"key", key(0, "a")}, {"mark", 3}}), refused(test.error))
            << test.path;
    }
    EXPECT_EQ(test::file_text(plan), "- [ ] a\n") << "the NUL never cut the path down to plan.md";
}

TEST_F(RunFilesTest, SixteenMebibytesAtMost) {
    // Growing a file with truncate fills it with NUL bytes, which are valid UTF-8, so size is the
    // only thing that can get it refused. The task on the first line stays readable.
    const auto sized = [&](const char* name, off_t size) {
        const fs::path path = temp / name;
        test::file_write(path, "- [ ] a\n");
        EXPECT_EQ(::truncate(path.c_str(), size), 0);
        return path.string();
    };
    // The limit is inclusive: 16777216 bytes are read and one more is refused.
    const off_t cap = 16 * 1024 * 1024;
    EXPECT_EQ(host::run_read(sized("big.md", cap + 1)), refused("big.md could not be read: it is larger than 16 MiB"));
    const Json fits = host::run_read(sized("fits.md", cap));
    EXPECT_EQ(fits["ok"], true);
    EXPECT_EQ(fits["total"], 1);
}

TEST_F(RunFilesTest, EachTickChangesOneByteOfACrlfFileWithABom) {
    // Everything a careless rewrite would normalise is here: a byte order mark, CRLF, trailing
    // blanks and a last line without a newline. Marks are byte offsets that count the byte order
    // mark, so the box of "first" is at 3 + 11 + 2 + 3 = 19.
    const std::string original =
        "\xEF\xBB\xBF# Tasks  \r\n\r\n- [ ] first\r\n  - [ ] second \t\r\n- [x] third\r\n- [ ] fourth";
    test::file_write(plan, original);
    std::string before = original;
    // Three of the four boxes are open, so three rounds finish the list. Each round reads the file
    // again and takes the first runnable task.
    for (std::size_t round = 0; round < 3; ++round) {
        const Json reading = host::run_read(plan.string());
        ASSERT_FALSE(reading["runnable"].empty()) << round;
        const Json& task = reading["tasks"][reading["runnable"][0].get<std::size_t>()];
        EXPECT_EQ(tick(plan, task["key"], task["mark"]), ticked) << round;
        const std::string after = *test::file_text(plan);
        // This must stop the test on a mismatch, since the comparison below looks only at the
        // common length.
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(differences(before, after), std::vector<std::size_t>{task["mark"].get<std::size_t>()});
        EXPECT_EQ(after[task["mark"].get<std::size_t>()], 'x');
        before = after;
    }
    EXPECT_EQ(host::run_read(plan.string())["done"], 4);
    EXPECT_EQ(test::folder_names(temp.path()), std::vector<std::string>{"plan.md"}) << "no temporary file left";
}

TEST_F(RunFilesTest, TickAnswersWhenTheFileChanged) {
    test::file_write(plan, "- [ ] Ship it\n- [ ] Test\n- [ ] Ship it\n");
    const Json reading = host::run_read(plan.string());
    // The lines before it take 14 and 11 bytes, so this mark is 25 + 3 = 28.
    const std::uint64_t second_ship = reading["tasks"][2]["mark"];
    const std::string moved = "the file moved underneath that task \u2014 it will be picked up on the next pass";

    // Of two identical lines, the second key ticks the second line.
    EXPECT_EQ(tick(plan, key(1, "Ship it"), second_ship), ticked);
    EXPECT_EQ(test::file_text(plan), "- [ ] Ship it\n- [ ] Test\n- [x] Ship it\n");
    // Repeating a tick is not an error: it succeeds and says that the box was already ticked.
    EXPECT_EQ(tick(plan, key(1, "Ship it"), second_ship), Json({{"ok", true}, {"already", true}}));

    // A line inserted above: found by key, at another mark; ticked once read again.
    test::file_write(plan, "- [ ] New\n- [ ] Ship it\n- [ ] Test\n- [x] Ship it\n");
    // 17 was the mark of Test before ten bytes were inserted above it. It now points at the "h" of
    // "Ship it", so writing there would damage another task's text. The box of Test has moved to
    // 27.
    EXPECT_EQ(tick(plan, key(0, "Test"), 17), refused(moved));
    EXPECT_EQ(test::file_text(plan), "- [ ] New\n- [ ] Ship it\n- [ ] Test\n- [x] Ship it\n");
    const std::uint64_t test_mark = host::run_read(plan.string())["tasks"][2]["mark"];
    EXPECT_EQ(tick(plan, key(0, "Test"), test_mark), ticked);

    // Edited text, a bad mark, a request that names nothing.
    EXPECT_EQ(tick(plan, key(0, "New thing"), 3), refused("that task is no longer in the file"));
    // The key is found, so a mark that cannot be an offset gets the same answer as one that has
    // moved. Cast to unsigned, -1 would become a huge offset.
    EXPECT_EQ(host::run_tick(Json{{"path", plan.string()}, {"key", key(0, "New")}, {"mark", -1}}), refused(moved));
    EXPECT_EQ(host::run_tick(Json{{"path", plan.string()}, {"key", key(0, "New")}, {"mark", 12.5}}), refused(moved));
    EXPECT_EQ(host::run_tick(Json{{"path", plan.string()}, {"mark", 3}}), refused("that request does not name a task"));
    EXPECT_EQ(host::run_tick(Json::array({plan.string()})), refused("that request does not name a task"));
    EXPECT_EQ(test::file_text(plan), "- [ ] New\n- [ ] Ship it\n- [x] Test\n- [x] Ship it\n");
}

TEST_F(RunFilesTest, TasksThatFinishTogetherAreAllTicked) {
    std::string text;
    for (int i = 0; i < 8; ++i)
        text += "- [ ] task " + std::to_string(i) + "\n";
    test::file_write(plan, text);
    const Json reading = host::run_read(plan.string());
    // Sized up front so that each thread writes to an element of its own, with no reallocation and
    // no lock.
    std::vector<Json> answers(8);
    // Holds every thread back until all eight have arrived, so that their ticks overlap as much as
    // possible.
    std::latch start(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // All eight marks come from one reading and stay valid, because a tick replaces one
            // byte and shifts nothing.
            const Json& task = reading["tasks"][i];
            start.arrive_and_wait();
            answers[i] = tick(plan, task["key"], task["mark"]);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const Json& answer : answers)
        EXPECT_EQ(answer, ticked);
    // Two ticks that started from the same text could both answer success while one undid the
    // other. Only the count on disk shows that.
    EXPECT_EQ(host::run_read(plan.string())["done"], 8);
}

TEST_F(RunFilesTest, ALinkedChecklistStaysALinkAndKeepsItsMode) {
    fs::create_directories(temp / "real");
    // The target ends in .txt on purpose: it is the extension of the link's name that has to be
    // markdown.
    const fs::path target = temp / "real" / "tasks.txt";
    test::file_write(target, "- [ ] a\n- [ ] b\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    fs::create_directories(temp / "links");
    const fs::path link = temp / "links" / "plan.md";
    fs::create_symlink("../real/tasks.txt", link);

    // The first line takes 8 bytes, so the box of b is at 8 + 3 = 11.
    EXPECT_EQ(tick(link, key(0, "b"), 11), ticked);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "../real/tasks.txt");
    EXPECT_EQ(test::file_text(target), "- [ ] a\n- [x] b\n");
    EXPECT_EQ(test::file_mode(target), 0640u);
    // Both folders are listed, since a leftover temporary file could lie beside the target or
    // beside the link.
    EXPECT_EQ(test::folder_names(temp / "real"), std::vector<std::string>{"tasks.txt"});
    EXPECT_EQ(test::folder_names(temp / "links"), std::vector<std::string>{"plan.md"});
}

TEST_F(RunFilesTest, AWriteAfterANewerSaveIsHeldBack) {
    test::file_write(plan, "- [ ] a\n");
    auto read = host::run_file_read(plan.string());
    ASSERT_TRUE(read) << read.error();

    // Someone saves between the read and the write: same size, so only the time tells.
    test::file_write(plan, "- [ ] b\n");
    // The access time is left as it is. Moving the modification time five seconds on keeps the
    // test from depending on how finely the file system stamps two quick saves.
    struct timespec later[2] = {{0, UTIME_OMIT}, {read->seen.mtime_seconds + 5, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, plan.c_str(), later, 0), 0);
    auto written = host::run_file_write(plan.string(), *read, "- [x] a\n");
    ASSERT_TRUE(written) << written.error();
    // A newer save is an ordinary outcome and not an error, so the result holds a value that the
    // caller has to look at.
    EXPECT_EQ(*written, host::RunWrite::Changed);
    EXPECT_EQ(test::file_text(plan), "- [ ] b\n");

    // Replaced by another file: another inode.
    read = host::run_file_read(plan.string());
    ASSERT_TRUE(read);
    // Renamed rather than deleted: the old file keeps its inode, so the number cannot be given to
    // the new one.
    fs::rename(plan, temp / "old.md");
    test::file_write(plan, "- [ ] b\n");
    EXPECT_EQ(*host::run_file_write(plan.string(), *read, "- [x] b\n"), host::RunWrite::Changed);

    // A link pointed elsewhere since the read.
    test::file_write(temp / "one.md", "- [ ] a\n");
    test::file_write(temp / "two.md", "- [ ] a\n");
    fs::create_symlink("one.md", temp / "link.md");
    read = host::run_file_read((temp / "link.md").string());
    ASSERT_TRUE(read);
    // one.md itself is unchanged since the read, so checking only the file that was read would let
    // this write through.
    fs::remove(temp / "link.md");
    fs::create_symlink("two.md", temp / "link.md");
    EXPECT_EQ(*host::run_file_write((temp / "link.md").string(), *read, "- [x] a\n"), host::RunWrite::Changed);
    EXPECT_EQ(test::file_text(temp / "one.md"), "- [ ] a\n");
    EXPECT_EQ(test::file_text(temp / "two.md"), "- [ ] a\n");

    // Unchanged: written.
    read = host::run_file_read(plan.string());
    ASSERT_TRUE(read);
    EXPECT_EQ(*host::run_file_write(plan.string(), *read, "- [x] b\n"), host::RunWrite::Written);
    EXPECT_EQ(test::file_text(plan), "- [x] b\n");
    EXPECT_EQ(test::folder_names(temp.path()), (std::vector<std::string>{"link.md", "old.md", "one.md", "plan.md", "two.md"}));
}

TEST(PathDisplay, LastComponentOrTheWholePath) {
    // A path that ends in a slash has no last component and is shown whole, while ".." counts as
    // one. A byte that is not UTF-8 is shown as U+FFFD, the bytes EF BF BD.
    const struct {
        std::string path;
        std::string shown;
    } cases[] = {
        {"/home/a/plan.md", "plan.md"}, {"plan.md", "plan.md"}, {"/home/a/", "/home/a/"},
        {"", ""}, {"a/..", ".."}, {"dir/\xff.md", "\xEF\xBF\xBD.md"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(host::path_display(test.path), test.shown) << test.path;
}

}  // namespace run_files_test
}  // namespace
