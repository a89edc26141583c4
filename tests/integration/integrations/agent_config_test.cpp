// The agents' own files on a real file system: what is refused and left byte for byte, what a
// rewrite leaves beside the file, modes and links, and a writer that gets in between.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/integrations/agent_config.hpp"
#include "platform/files/files.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using core::Json;
using test::TempFolder;

namespace {
namespace agent_config_test {

// An edit that adds one member, counting its calls.
struct Adding {
    // Staying at zero proves that a refused file was turned down before the edit ever saw a
    // document.
    int calls = 0;
    // The returned function holds a pointer to this object, so the Adding must outlive every call
    // made through it.
    host::AgentConfigEdit edit() {
        return [this](const Json& document) -> core::Result<std::optional<Json>> {
            ++calls;
            Json edited = document;
            edited["added"] = true;
            // A filled optional asks for a write. An empty one means there is nothing to change,
            // as NothingToChangeWritesNothing shows.
            return std::optional<Json>(edited);
        };
    }
};

TEST(AgentConfigRead, RefusedFilesAreNeverRewritten) {
    TempFolder temp;
    const auto path = temp / "settings.json";
    const std::string p = path.string();
    const std::string not_json = p + " is not valid JSON, so Corvanta will not rewrite it. Fix or move it and try again.";
    const std::string not_object = p + " is not a JSON object, so Corvanta will not rewrite it.";
    // The bytes are a std::string so that a case can hold a NUL: the one built with length 3 is
    // "{}" plus a real zero byte, which a plain literal would lose.
    struct Case {
        std::string bytes;
        std::string error;
    };
    // Three refusals are told apart: text that does not parse, a valid value that is not an
    // object, and bytes that are not UTF-8. The last case is balanced, well-formed JSON, yet 300
    // levels of nesting get the "not valid JSON" error instead of the "not an object" one that
    // "[]" gets.
    const Case cases[] = {
        {"\xEF\xBB\xBF{}", not_json},
        {"\xEF\xBB\xBF", not_json},
        {"{", not_json},
        {"{} x", not_json},
        {"{}{}", not_json},
        {std::string("{}\0", 3), not_json},
        {"{\"a\": 1,}", not_json},
        {"// note\n{}", not_json},
        // JSON white space only: a no-break space after the object is text after the value.
        {"{}\xC2\xA0", not_json},
        {"[]", not_object},
        {"null", not_object},
        {"12", not_object},
        {"\"text\"", not_object},
        {"true", not_object},
        {"{\"a\": \"\xFF\"}", "could not read " + p + ": stream did not contain valid UTF-8"},
        {"\xC3", "could not read " + p + ": stream did not contain valid UTF-8"},
        {std::string(300, '[') + std::string(300, ']'), not_json},
    };
    for (const Case& c : cases) {
        test::file_write(path, c.bytes);
        auto read = host::agent_config_read(path);
        // An ASSERT, because the next line reads the error, which exists only if the read failed.
        // It ends the whole test at the first bad case.
        ASSERT_FALSE(read) << c.bytes;
        EXPECT_EQ(read.error(), c.error) << c.bytes;

        Adding adding;
        auto edited = host::agent_config_edit(path, adding.edit());
        ASSERT_FALSE(edited) << c.bytes;
        EXPECT_EQ(edited.error(), c.error);
        EXPECT_EQ(adding.calls, 0);
        EXPECT_EQ(test::file_text(path), c.bytes);
        // The single name shows that neither a backup nor a temporary file was made on the way to
        // the refusal.
        EXPECT_EQ(test::folder_names(temp.path()), std::vector<std::string>{"settings.json"}) << c.bytes;
    }
}

TEST(AgentConfigRead, AFolderAtThePathIsReportedAndLeft) {
    TempFolder temp;
    const auto path = temp / "settings.json";
    // Writing a file below the path turns settings.json itself into a folder, and one that is not
    // empty.
    test::file_write(path / "inside", "keep");
    const std::string reason = "Is a directory (os error 21)";

    EXPECT_EQ(host::agent_config_read(path).error(), "could not read " + path.string() + ": " + reason);
    Adding adding;
    EXPECT_EQ(host::agent_config_edit(path, adding.edit()).error(), "could not read " + path.string() + ": " + reason);
    // The edit stops at its read, but this call takes finished text and meets the folder first
    // when it makes the backup, hence the other message.
    EXPECT_EQ(host::agent_config_write_safe(path, "{}\n").error(), "could not back up " + path.string() + ": " + reason);
    EXPECT_EQ(test::folder_names(temp.path()), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(test::file_text(path / "inside"), "keep");
}

TEST(AgentConfigWrite, MissingFileIsCreatedWithItsFolderAndNoBackup) {
    TempFolder temp;
    const auto path = temp / "new" / "deeper" / "settings.json";
    // A missing file reads as an empty object and not as an error, which lets an edit start from
    // nothing.
    ASSERT_EQ(host::agent_config_read(path).value(), Json::object());
    Adding adding;
    auto edited = host::agent_config_edit(path, adding.edit());
    ASSERT_TRUE(edited) << edited.error();
    EXPECT_TRUE(*edited);
    EXPECT_EQ(test::file_text(path), "{\n  \"added\": true\n}\n");
    // There was no earlier text to keep, so there is no backup. Compare the blank file in the next
    // test, which gets one.
    EXPECT_EQ(test::folder_names(temp / "new" / "deeper"), std::vector<std::string>{"settings.json"});
    // An agent's "env" may hold secrets: a new file is the user's alone.
    EXPECT_EQ(test::file_mode(path), 0600u);
}

TEST(AgentConfigWrite, WhiteSpaceFileReadsEmptyAndIsBackedUp) {
    TempFolder temp;
    const auto path = temp / "settings.json";
    const std::string blank = " \n\t\r\n\xE2\x80\x83\n";  // an em space is Unicode white space
    test::file_write(path, blank);
    // Blank text counts as an empty document even with an em space in it, while a no-break space
    // after "{}" is refused in the cases above.
    EXPECT_EQ(host::agent_config_read(path).value(), Json::object());
    Adding adding;
    ASSERT_TRUE(host::agent_config_edit(path, adding.edit()));
    // The backup holds the blank bytes exactly, although they were read as an empty object.
    EXPECT_EQ(test::file_text(temp / "settings.json.corvanta-backup"), blank);
    EXPECT_EQ(test::folder_names(temp.path()),
              (std::vector<std::string>{"settings.json", "settings.json.corvanta-backup"}));
}

TEST(AgentConfigWrite, RewriteKeepsOrderReindentsAndBacksUpThePreviousText) {
    TempFolder temp;
    const auto path = temp / "settings.json";
    const std::string original = "{\"z\":1,\"a\":{\"y\":[1,2.5,\"\xC3\xA9\"],\"b\":null},\"m\":{}}";
    test::file_write(path, original);
    const Json document = host::agent_config_read(path).value();
    ASSERT_TRUE(host::agent_config_write(path, document));
    const std::string first =
        "{\n  \"z\": 1,\n  \"a\": {\n    \"y\": [\n      1,\n      2.5,\n      \"\xC3\xA9\"\n    ],\n"
        "    \"b\": null\n  },\n  \"m\": {}\n}\n";
    EXPECT_EQ(test::file_text(path), first);
    EXPECT_EQ(test::file_text(temp / "settings.json.corvanta-backup"), original);

    // Takes text as it stands, with no JSON check, so it also serves files in other formats.
    ASSERT_TRUE(host::agent_config_write_safe(path, "second = true\n"));
    EXPECT_EQ(test::file_text(path), "second = true\n");
    // Only one generation is kept: the second write replaces the original's backup with the text
    // it has just overwritten.
    EXPECT_EQ(test::file_text(temp / "settings.json.corvanta-backup"), first);
    EXPECT_EQ(test::folder_names(temp.path()),
              (std::vector<std::string>{"settings.json", "settings.json.corvanta-backup"}));
}

TEST(AgentConfigWrite, LinkStaysALinkAndModeIsKept) {
    TempFolder temp;
    // The real file and the link sit in different folders, so a backup or temporary file made
    // beside the wrong one would show in the listings below.
    const auto real = temp / "dotfiles" / "claude.json";
    const auto link = temp / "home" / "settings.json";
    test::file_write(real, "{\"env\": {\"TOKEN\": \"secret\"}}");
    ::chmod(real.c_str(), 0640);
    std::filesystem::create_directories(link.parent_path());
    // The relative target is resolved from the link's own folder, so it leads from home up and
    // across to dotfiles.
    std::filesystem::create_symlink("../dotfiles/claude.json", link);
    // A stale backup of the wrong mode, and a leftover temporary file, are replaced.
    test::file_write(temp / "dotfiles" / "claude.json.corvanta-backup", "old");
    ::chmod((temp / "dotfiles" / "claude.json.corvanta-backup").c_str(), 0666);
    test::file_write(temp / "dotfiles" / "claude.json.corvanta-tmp", "crashed");

    Adding adding;
    ASSERT_TRUE(host::agent_config_edit(link, adding.edit()));
    // Renaming a new file over the link's own path would turn it into a plain file. The write
    // therefore has to land on the file the link points to.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), "../dotfiles/claude.json");
    EXPECT_EQ(test::file_text(real), "{\n  \"env\": {\n    \"TOKEN\": \"secret\"\n  },\n  \"added\": true\n}\n");
    // 0640 is neither the 0600 given to new files nor the stale backup's 0666, so it can only have
    // come from the file itself.
    EXPECT_EQ(test::file_mode(real), 0640u);
    EXPECT_EQ(test::file_text(temp / "dotfiles" / "claude.json.corvanta-backup"), "{\"env\": {\"TOKEN\": \"secret\"}}");
    // The backup holds the same token as the file, so it takes the file's mode. Keeping the stale
    // 0666 would let every user read it.
    EXPECT_EQ(test::file_mode(temp / "dotfiles" / "claude.json.corvanta-backup"), 0640u);
    EXPECT_EQ(test::folder_names(temp / "home"), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(test::folder_names(temp / "dotfiles"),
              (std::vector<std::string>{"claude.json", "claude.json.corvanta-backup"}));
}

TEST(AgentConfigEdit, AWriterInBetweenMakesTheEditRunAgainOnItsText) {
    TempFolder temp;
    const auto path = temp / "settings.json";
    test::file_write(path, "{\"mine\": 1}");
    int calls = 0;
    // Call 1 is given only "mine", and the file changes before it returns, so its result with
    // "ours" 1 is dropped. Call 2 is given both members and adds "ours" 2, which is what gets
    // written.
    auto edited = host::agent_config_edit(path, [&](const Json& document) -> core::Result<std::optional<Json>> {
        // The agent rewrites its file while we hold its old content.
        if (++calls == 1)
            test::file_write(path, "{\"mine\": 1, \"agent\": \"wrote this\"}");
        Json next = document;
        next["ours"] = calls;
        return std::optional<Json>(next);
    });
    ASSERT_TRUE(edited) << edited.error();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(host::agent_config_read(path).value().dump(), R"({"mine":1,"agent":"wrote this","ours":2})");
    // The backup is the agent's text, the one really replaced, and not the older text that the
    // first call worked on.
    EXPECT_EQ(test::file_text(temp / "settings.json.corvanta-backup"), "{\"mine\": 1, \"agent\": \"wrote this\"}");

    // A file that keeps changing is left to its other writer after three tries.
    calls = 0;
    auto busy = host::agent_config_edit(path, [&](const Json& document) -> core::Result<std::optional<Json>> {
        ++calls;
        // Each round writes a new number and one more space, so content and length both differ
        // from what the edit was given, and every attempt finds the file changed.
        test::file_write(path, "{\"round\": " + std::to_string(calls) + std::string(calls, ' ') + "}");
        return std::optional<Json>(document);
    });
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), "could not write " + path.string() + ": another program kept changing it");
    EXPECT_EQ(calls, 3);
    // The other writer's third text stands untouched, with its three spaces.
    EXPECT_EQ(test::file_text(path), "{\"round\": 3   }");
    EXPECT_FALSE(std::filesystem::exists(temp / "settings.json.corvanta-tmp"));
}

TEST(AgentConfigEdit, NothingToChangeWritesNothing) {
    TempFolder temp;
    const auto path = temp / "settings.json";
    test::file_write(path, "{ }");
    auto edited = host::agent_config_edit(path, [](const Json&) -> core::Result<std::optional<Json>> {
        return std::optional<Json>();
    });
    ASSERT_TRUE(edited);
    // Success with false means the edit ran and nothing was written. The true in the missing-file
    // test is the other half of that answer.
    EXPECT_FALSE(*edited);
    auto refused = host::agent_config_edit(path, [](const Json&) -> core::Result<std::optional<Json>> {
        return core::fail("hooks in x is not an object");
    });
    // An error from the edit itself reaches the caller word for word, with no path or prefix
    // added.
    EXPECT_EQ(refused.error(), "hooks in x is not an object");
    EXPECT_EQ(test::folder_names(temp.path()), std::vector<std::string>{"settings.json"});
}

// The nearest thing here to a file another program holds open on Windows: the immutable flag,
// which makes rename() over it fail.
class Immutable {
public:
    explicit Immutable(const std::filesystem::path& path) : m_path(path) { m_set = flags(FS_IMMUTABLE_FL); }
    // An immutable file cannot be deleted, so the flag must be off before the temporary folder is
    // cleaned up. That works because the test declares this object after its TempFolder, and
    // locals are destroyed in reverse order.
    ~Immutable() {
        if (m_set)
            flags(0);
    }
    bool set() const { return m_set; }

private:
    // Sets or clears the immutable flag alone: the current flags are read, that one bit is
    // replaced by `wanted` (the flag or 0), and the rest are written back as they were.
    bool flags(int wanted) {
        // Read-only is enough for these ioctl calls, and it is needed: once the flag is set,
        // opening the file for writing fails, so the destructor could not clear it.
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int value = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &value) == 0;
        value = (value & ~FS_IMMUTABLE_FL) | wanted;
        // If reading the flags failed, the && skips the write, so a made-up value is not stored.
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &value) == 0;
        ::close(fd);
        return done;
    }
    std::filesystem::path m_path;
    bool m_set = false;
};

TEST(AgentConfigWrite, FailedRenameLeavesTheTargetAndNoTemporaryFile) {
    TempFolder temp;
    const auto path = temp / "settings.json";
    test::file_write(path, "{\"locked\": true}");
    Immutable locked(path);
    // Setting the flag needs a special privilege on Linux and a file system that supports it, so
    // an ordinary run may skip here.
    if (!locked.set())
        GTEST_SKIP() << "this file system or user cannot set the immutable flag";
    auto written = host::agent_config_write(path, Json{{"new", 1}});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "could not write " + path.string() + ": Operation not permitted (os error 1)");
    EXPECT_EQ(test::file_text(path), "{\"locked\": true}");
    // The backup is made before the rename, so it remains even though the write failed.
    EXPECT_EQ(test::file_text(temp / "settings.json.corvanta-backup"), "{\"locked\": true}");
    EXPECT_FALSE(std::filesystem::exists(temp / "settings.json.corvanta-tmp"));
}

TEST(AgentConfigWrite, TemporaryFileThatCannotBeMadeNamesTheTarget) {
    TempFolder temp;
    const auto path = temp / "settings.json";
    test::file_write(path, "{}");
    // Puts a folder with a file in it at the temporary file's name. Unlike the leftover plain file
    // in the link test, it cannot simply be removed and replaced.
    test::file_write(temp / "settings.json.corvanta-tmp" / "someone's", "x");
    auto written = host::agent_config_write(path, Json{{"new", 1}});
    ASSERT_FALSE(written);
    // The message names the file the caller asked for, although the obstacle is at the temporary
    // name.
    EXPECT_EQ(written.error(), "could not write " + path.string() + ": File exists (os error 17)");
    EXPECT_EQ(test::file_text(path), "{}");
    // Whatever occupies the temporary name is not cleared away with its contents, since it may
    // belong to someone else.
    EXPECT_EQ(test::file_text(temp / "settings.json.corvanta-tmp" / "someone's"), "x");
}

TEST(WriteReplacing, RenameThatFailsRemovesTheTemporaryFile) {
    TempFolder temp;
    const auto target = temp / "target";
    const auto temporary = temp / "target.tmp";
    test::file_write(target, "old");
    // Something takes the target's place just before the rename, which cannot replace a full folder.
    auto placed = platform::write_replacing(target, temporary, "new", platform::FileOwner{0644, std::nullopt}, [&] {
        // The callback runs when the new text is ready but not yet in place. Returning true lets
        // the rename go ahead, now against a folder that is not empty.
        std::filesystem::remove(target);
        test::file_write(target / "inside", "x");
        return true;
    });
    ASSERT_FALSE(placed);
    // Only the error number is compared, 21 for "is a directory"; the rest of the message is left
    // open.
    EXPECT_NE(placed.error().find("(os error 21)"), std::string::npos) << placed.error();
    EXPECT_EQ(test::folder_names(temp.path()), std::vector<std::string>{"target"});

    // The target is a full folder by now, so remove_all is needed where a plain remove would fail.
    std::filesystem::remove_all(target);
    auto refused = platform::write_replacing(target, temporary, "new", platform::FileOwner{}, [] { return false; });
    ASSERT_TRUE(refused);
    // A callback that returns false calls the write off. That is a success holding false, not an
    // error, and neither the target nor the temporary file is left behind.
    EXPECT_FALSE(*refused);
    EXPECT_TRUE(test::folder_names(temp.path()).empty());
}

}  // namespace agent_config_test
}  // namespace
