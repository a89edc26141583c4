// Documents on real files: what a read answers for every kind of thing a path may hold, saves
// that keep the bytes, links and modes and refuse a changed file, new documents that never take
// a name someone holds, and the bounded tree walk.
#include <sys/stat.h>
#include <unistd.h>

#include <barrier>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/docs/doc_commands.hpp"
#include "host/docs/doc_files.hpp"
#include "host/docs/doc_list.hpp"
#include "platform/files/digest.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using core::Json;

namespace {
namespace doc_files_test {

// Runs the document commands against real files in a temporary folder that each test gets afresh,
// and checks both the reply and what is left on disk. Saves go through save() and typed names
// through create(), while reads, listings, dialog paths and races call the host functions
// directly. The root for typed names and listings is a subfolder, so that a test can place things
// outside it. Several tests list a folder's names afterwards, since a temporary file left behind
// shows in no reply. Reads and saves that may meet a FIFO run on a second thread under a time
// limit.
class DocFiles : public ::testing::Test {
protected:
    std::string at(const std::string& name) const { return (temp.path() / name).string(); }

    // `base` is the text the caller believes the file holds: a differing or missing file then
    // gives a conflict, while nullopt lets the save go ahead, even where no file exists. An empty
    // string is a base too, not the absence of one. A nullopt `eol` leaves the line ending to
    // doc_save.
    Json save(const std::string& path, const std::string& text, std::optional<std::string> base = std::nullopt,
              std::optional<std::string> eol = std::nullopt, bool bom = false) {
        return host::doc_save(core::DocWriteRequest{path, text, std::move(base), std::move(eol), bom});
    }

    // Leaves the full path empty, so the document is placed by root and typed name. The root
    // folder is not made here, and a creation has to cope with its absence, as
    // CreateFromATypedName does.
    Json create(const std::string& name, std::optional<std::string> text = std::nullopt) {
        return host::doc_create(core::DocCreateRequest{"", root().string(), name, std::move(text)}, "");
    }

    fs::path root() const { return temp.path() / "root"; }

    // Every name in the folder, so that a left-over temporary file shows.
    std::vector<std::string> names_in(const fs::path& folder) const { return test::folder_names(folder); }

    test::TempFolder temp;
};

TEST_F(DocFiles, ReadAnswersEachKindOfPath) {
    // The size limit is inclusive: 2 * 1024 * 1024 = 2097152 bytes can still be read, one more
    // cannot. The refused file is reported as 2048 KB because 2097153 / 1024 comes to 2048 in
    // whole kilobytes.
    test::file_write(temp / "exact.md", std::string(2097152, 'a'));
    test::file_write(temp / "over.md", std::string(2097153, 'a'));
    // 0xE9 opens a three-byte sequence in UTF-8, and the newline after it cannot continue one, so
    // the text is invalid.
    test::file_write(temp / "latin1.md", "caf\xE9\n");
    test::file_write(temp / "notes.txt", "text");
    fs::create_directory(temp / "folder.md");
    ASSERT_EQ(::mkfifo(at("pipe.md").c_str(), 0600), 0);

    struct Case {
        const char* name;
        const char* code;  // nullptr: read
        const char* message;
    };
    const Case cases[] = {
        {"exact.md", nullptr, nullptr},
        {"over.md", "E2BIG", "over.md is 2048 KB — too big to edit here"},
        {"latin1.md", "EREAD", "latin1.md could not be read: it is not valid UTF-8 text"},
        {"notes.txt", "ENOTMARKDOWN", "not a markdown file: notes.txt"},
        {"missing.md", "ENOENT", "missing.md is not there"},
        {"folder.md", "ENOENT", "folder.md is not there"},
        {"pipe.md", "ENOENT", "pipe.md is not there"},
    };
    for (const Case& c : cases) {
        // A FIFO without a writer would hold a blocking open for ever: the read runs aside and must end.
        auto reading = std::async(std::launch::async, [&] { return host::doc_read_file(at(c.name)); });
        ASSERT_EQ(reading.wait_for(test::ceiling(5s)), std::future_status::ready) << c.name << " held the reading thread";
        auto read = reading.get();
        if (!c.code) {
            ASSERT_TRUE(read) << c.name << ": " << read.error().message;
            EXPECT_EQ((*read)["size"], 2097152);
            continue;
        }
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error().code, c.code) << c.name;
        EXPECT_EQ(read.error().message, c.message) << c.name;
        // These errors carry no path, unlike the EEXIST of a creation, whose path
        // RacingCreatorsLeaveOneWinnerAndItsFile checks.
        EXPECT_FALSE(read.error().path) << c.name;
    }
}

TEST_F(DocFiles, ReadRecordKeepsThePathAndDescribesTheBytes) {
    test::file_write(temp / "a.md", "\xEF\xBB\xBFone\r\ntwo\r\nlone\rcr\n");
    auto read = host::doc_read_file(at("a.md"));
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["path"], at("a.md"));
    EXPECT_EQ((*read)["name"], "a.md");
    // The text comes back without the mark and with LF for each CRLF. The lone CR stays where it
    // was.
    EXPECT_EQ((*read)["text"], "one\ntwo\nlone\rcr\n");
    // Two CRLF against one plain LF: the majority is reported, although the file mixes both.
    EXPECT_EQ((*read)["eol"], "\r\n");
    EXPECT_EQ((*read)["bom"], true);
    // Size counts the bytes on disk, not those of the returned text: 3 for the mark, 5 + 5 for the
    // two CRLF lines and 8 for the last line make 21.
    EXPECT_EQ((*read)["size"], 21);
    const auto stamp = fs::last_write_time(temp / "a.md");
    // The file clock need not count from the Unix epoch, so the stamp is moved to the system clock
    // first. The cast then cuts it to whole milliseconds, which is what the record must hold.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::file_clock::to_sys(stamp).time_since_epoch())
                        .count();
    EXPECT_EQ((*read)["mtimeMs"].get<double>(), static_cast<double>(ms));
    // get<double>() above would convert an integer as well, so the stored number type needs its
    // own check.
    EXPECT_TRUE((*read)["mtimeMs"].is_number_float());
}

TEST_F(DocFiles, SaveWritesTheLineEndingAndMarkAsked) {
    const std::string path = at("a.md");
    Json reply = save(path, "a\nb", std::nullopt, "\r\n", true);
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["eol"], "\r\n");
    // The literal is split after the mark because "a" is a hex digit and would otherwise be read
    // as part of the \xBF escape.
    EXPECT_EQ(test::file_text(path), "\xEF\xBB\xBF" "a\r\nb");
    // Three bytes of mark plus "a", CR, LF and "b" make 7, so the reply too gives the size on
    // disk.
    EXPECT_EQ(reply["size"], 7);
    // A later read has to give the same time as the reply, so the reply must describe the file as
    // it stands once the save is complete.
    EXPECT_EQ(reply["mtimeMs"], host::doc_read_file(path)->at("mtimeMs"));

    // Without an eol the file's majority decides; a new file gets LF.
    test::file_write(temp / "crlf.md", "x\r\ny\r\nz\n");
    // The file holds two CRLF and one LF, so CRLF wins and the LF in the new text is written as
    // CRLF.
    EXPECT_EQ(save(at("crlf.md"), "1\n2")["eol"], "\r\n");
    EXPECT_EQ(test::file_text(temp / "crlf.md"), "1\r\n2");
    // The text's own CRLF has no say for a new file: it is turned into LF like the rest.
    EXPECT_EQ(save(at("new.md"), "1\r\n2")["eol"], "\n");
    EXPECT_EQ(test::file_text(temp / "new.md"), "1\n2");
    EXPECT_EQ(test::file_mode(temp / "new.md"), 0644u);

    // A lone CR is text, not a line break, and survives the trip.
    EXPECT_EQ(save(path, "a\rb\n", std::nullopt, "\r\n")["ok"], true);
    // The mark written by the first save is gone, because `bom` is false here: the flag decides,
    // and a mark already in the file is not carried over.
    EXPECT_EQ(test::file_text(path), "a\rb\r\n");
}

TEST_F(DocFiles, BaseDecidesTheConflictAndAConflictWritesNothing) {
    const std::string path = at("a.md");
    test::file_write(path, "\xEF\xBB\xBFline one\r\nline two\r\n");
    const auto before = platform::file_sha256(path);
    const Json mtime = host::doc_read_file(path)->at("mtimeMs");

    // The base differs from the file in the case of one letter. Its LF endings and missing mark
    // would not be a difference by themselves, as the accepted save below shows.
    Json refused = save(path, "mine", "line one\nline twO\n");
    // The whole object is compared, so a conflict carries the file's current time and no error
    // code or message.
    EXPECT_EQ(refused, (Json{{"ok", false}, {"conflict", true}, {"mtimeMs", mtime}}));
    EXPECT_EQ(platform::file_sha256(path), before);
    EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{"a.md"});

    // The file's own CRLF and mark are no difference, nor is a CRLF in the base.
    EXPECT_EQ(save(path, "mine\n", "line one\r\nline two\r\n")["ok"], true);
    // The text was sent with LF and no eol, so the file's CRLF is kept, while its mark goes.
    EXPECT_EQ(test::file_text(path), "mine\r\n");

    fs::remove(path);
    // A base means the caller expects a file, so a vanished one is a conflict flagged `missing`
    // and is not quietly made again. The save without a base, below, does create it.
    EXPECT_EQ(save(path, "again", "mine\n"), (Json{{"ok", false}, {"conflict", true}, {"missing", true}}));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(save(path, "again")["ok"], true);
    EXPECT_EQ(test::file_text(path), "again");
}

TEST_F(DocFiles, SaveThroughALinkKeepsTheLinkAndTheMode) {
    fs::create_directory(temp / "real");
    test::file_write(temp / "real" / "AGENTS.md", "old\n");
    ::chmod(at("real/AGENTS.md").c_str(), 0640);
    fs::create_symlink("real/AGENTS.md", temp / "CLAUDE.md");

    // The base is compared with the text behind the link, so "old\n" has to match the content of
    // real/AGENTS.md.
    Json reply = save(at("CLAUDE.md"), "new\n", "old\n");
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_TRUE(fs::is_symlink(temp / "CLAUDE.md"));
    // The link still holds its relative target, so it was neither replaced by a file nor rewritten
    // with a resolved path.
    EXPECT_EQ(fs::read_symlink(temp / "CLAUDE.md"), "real/AGENTS.md");
    EXPECT_EQ(test::file_text(temp / "real" / "AGENTS.md"), "new\n");
    // 0640 differs from the 0644 a new file gets, so a replacement that did not take over the old
    // mode would show here.
    EXPECT_EQ(test::file_mode(temp / "real" / "AGENTS.md"), 0640u);
    // The temporary file was made beside the target, and is gone.
    EXPECT_EQ(names_in(temp / "real"), std::vector<std::string>{"AGENTS.md"});
    EXPECT_EQ(names_in(temp.path()), (std::vector<std::string>{"CLAUDE.md", "real"}));
}

TEST_F(DocFiles, SaveRefusesWhatIsNoRegularFile) {
    fs::create_directory(temp / "folder.md");
    ASSERT_EQ(::mkfifo(at("pipe.md").c_str(), 0600), 0);
    // Leads to a folder, so the check has to look at what the link resolves to.
    fs::create_symlink("folder.md", temp / "link.md");
    for (const char* name : {"folder.md", "pipe.md", "link.md"}) {
        // Tried without a base and with an empty one: comparing a base must neither wait on the
        // FIFO nor turn the refusal into a conflict.
        for (const std::optional<std::string>& base : {std::optional<std::string>(), std::optional<std::string>("")}) {
            auto saving = std::async(std::launch::async, [&] { return save(at(name), "text", base); });
            ASSERT_EQ(saving.wait_for(test::ceiling(5s)), std::future_status::ready) << name;
            const Json reply = saving.get();
            EXPECT_EQ(reply["code"], "EWRITE") << name << " " << reply.dump();
            // The message names the path as it was given, so for the link it says link.md and not
            // folder.md.
            EXPECT_EQ(reply["error"], std::string(name) + " could not be saved: it is not a regular file");
        }
    }
    EXPECT_TRUE(fs::is_directory(temp / "folder.md"));
    EXPECT_TRUE(fs::is_empty(temp / "folder.md"));
    EXPECT_TRUE(fs::is_fifo(temp / "pipe.md"));
    EXPECT_EQ(names_in(temp.path()), (std::vector<std::string>{"folder.md", "link.md", "pipe.md"}));
    EXPECT_EQ(save(at("notes.txt"), "x")["code"], "ENOTMARKDOWN");
}

TEST_F(DocFiles, ARefusalJustBeforeTheRenameLeavesTheFileAndNoTemporary) {
    const std::string path = at("a.md");
    test::file_write(path, "theirs");
    fs::path asked;
    // The callback gets the target just before the rename and can still stop it. Here it plays
    // another program that changes the file at that last moment, then answers false.
    auto written = host::doc_write_file(path, "mine", [&](const fs::path& target) {
        asked = target;
        test::file_write(target, "theirs, later");
        return false;
    });
    // A refusal is a result and not an error, so the call succeeds and the value says Refused.
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, host::DocWritten::Refused);
    EXPECT_EQ(asked, fs::path(path));
    // The later text proves that the new content was not moved into place and that no earlier copy
    // was put back.
    EXPECT_EQ(test::file_text(path), "theirs, later");
    EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{"a.md"});
}

TEST_F(DocFiles, CreateFromATypedName) {
    // Neither the root nor "notes" exists yet, so both are made on the way. The name gains ".md",
    // and without a text the document starts with a heading built from the name: "ideas" gives "#
    // Ideas".
    Json made = create("notes/ideas");
    ASSERT_EQ(made["ok"], true) << made.dump();
    const std::string path = (root() / "notes" / "ideas.md").string();
    EXPECT_EQ(made["doc"]["path"], path);
    EXPECT_EQ(made["doc"]["text"], "# Ideas\n\n");
    EXPECT_EQ(test::file_text(path), "# Ideas\n\n");

    test::file_write(path, "kept");
    Json again = create("notes/ideas.md", "other");
    // The name was typed with its extension this time and still leads to the same path, so ".md"
    // is not added twice.
    EXPECT_EQ(again, (Json{{"ok", false}, {"code", "EEXIST"}, {"path", path}, {"error", "ideas.md is already there"}}));
    EXPECT_EQ(test::file_text(path), "kept");

    // The colon is dropped from the file name, giving ab.md, and the CRLF of the supplied text
    // becomes LF both in the reply and on disk.
    EXPECT_EQ(create("a:b", "x\r\ny\r\n")["doc"]["text"], "x\ny\n");
    EXPECT_EQ(test::file_text(root() / "ab.md"), "x\ny\n");
    // In the heading the hyphen becomes a space and the first letter a capital. The folders a, b
    // and c are made along the way.
    EXPECT_EQ(create("a/b/c/todo-list")["doc"]["text"], "# Todo list\n\n");
}

TEST_F(DocFiles, CreateRefusesBadNamesAndWritesNothing) {
    fs::create_directories(root());
    fs::create_directories(temp / "elsewhere");
    fs::create_directory_symlink(temp / "elsewhere", root() / "escape");
    fs::create_directory(root() / "taken.md");

    struct Case {
        std::string name;
        const char* code;
    };
    // "escape/../../x" gives EBADNAME and not EOUTSIDE, so the ".." is refused before the link's
    // target matters. The names of 300 letters pass the name rules and fail at the file system,
    // where a name commonly ends at 255 bytes, once as the file and once as a folder above it.
    const Case cases[] = {
        {"   ", "ENONAME"},
        {"..", "EBADNAME"},
        {"../x", "EBADNAME"},
        {"???", "EBADNAME"},
        {"con", "EBADNAME"},
        {"escape/x", "EOUTSIDE"},
        {"escape/../../x", "EBADNAME"},
        {"C:\\work\\x", "EOUTSIDE"},
        {std::string(300, 'n'), "EWRITE"},
        {std::string(300, 'f') + "/x", "EWRITE"},
        {"taken.md", "EEXIST"},
    };
    for (const Case& c : cases) {
        const Json reply = create(c.name);
        EXPECT_EQ(reply["ok"], false) << c.name;
        EXPECT_EQ(reply["code"], c.code) << c.name.substr(0, 20) << ": " << reply.dump();
    }
    // The message shows the name with ".md" already added, so a reserved name stays reserved with
    // an extension.
    EXPECT_EQ(create("con")["error"], "con.md is a reserved Windows name");
    EXPECT_EQ(create("escape/x")["error"], "that name lands outside root");
    EXPECT_TRUE(fs::is_empty(temp / "elsewhere"));
    // Also shows that no folder was left behind by a creation that failed further down its path.
    EXPECT_EQ(names_in(root()), (std::vector<std::string>{"escape", "taken.md"}));
    EXPECT_TRUE(fs::is_empty(root() / "taken.md"));

    // The dialog's full path, and nothing relative to wherever the program runs.
    const std::string full = (temp / "picked" / "from dialog.md").string();
    // With a full path the root and name stay empty. The folder "picked" does not exist yet and is
    // made, and the heading comes from the file name without its extension.
    Json picked = host::doc_create(core::DocCreateRequest{full, "", "", std::nullopt}, "");
    EXPECT_EQ(picked["doc"]["text"], "# From dialog\n\n");
    EXPECT_EQ(host::doc_create(core::DocCreateRequest{"rel/x.md", "", "", std::nullopt}, "")["code"], "EOUTSIDE");
    EXPECT_EQ(host::doc_create(core::DocCreateRequest{at("x.txt"), "", "", std::nullopt}, "")["code"],
              "ENOTMARKDOWN");
}

TEST_F(DocFiles, RacingCreatorsLeaveOneWinnerAndItsFile) {
    const std::string path = at("race.md");
    constexpr int k_writers = 8;
    for (int round = 0; round < 20; ++round) {
        fs::remove(path);
        // Holds each writer until all eight have arrived, so that the creations really compete. It
        // is declared before the futures and so outlives them, whose destructors wait for the
        // threads that use it.
        std::barrier start(k_writers);
        std::vector<std::future<core::DocResult<Json>>> writers;
        for (int writer = 0; writer < k_writers; ++writer)
            writers.push_back(std::async(std::launch::async, [&, writer] {
                start.arrive_and_wait();
                return host::doc_create_file(path, "writer " + std::to_string(writer));
            }));
        int winners = 0;
        std::string winner;
        for (auto& writing : writers) {
            auto made = writing.get();
            if (made) {
                ++winners;
                winner = (*made)["text"];
            } else {
                EXPECT_EQ(made.error().code, "EEXIST");
                EXPECT_EQ(made.error().path, path);
            }
        }
        ASSERT_EQ(winners, 1);
        // The file holds the winner's text whole, so a loser neither overwrote it nor mixed its
        // own in.
        EXPECT_EQ(test::file_text(path), winner);
    }
    EXPECT_EQ(names_in(temp.path()), std::vector<std::string>{"race.md"});
}

TEST_F(DocFiles, ListingIsCappedAndSkipsWhatIsNeverEntered) {
    const fs::path tree = root();
    for (int i = 0; i < 450; ++i)
        test::file_write(tree / "docs" / ("d" + std::to_string(i) + ".md"), "x");
    for (int i = 0; i < 10; ++i)
        test::file_write(tree / "pics" / ("p" + std::to_string(i) + ".png"), "x");
    // 450 documents exceed the cap of 400, yet the ten images are listed in full: documents do not
    // use up the places of images.
    Json listed = host::doc_list(tree.string());
    ASSERT_EQ(listed["ok"], true);
    EXPECT_EQ(listed["truncated"], true);
    std::size_t docs = 0, images = 0;
    // The conditional yields the counter itself, so the addition goes to `docs` or `images`
    // according to the kind.
    for (const Json& file : listed["files"])
        (file["kind"] == "doc" ? docs : images) += 1;
    EXPECT_EQ(docs, 400u);
    EXPECT_EQ(images, 10u);
}

TEST_F(DocFiles, ListingReachesThreeLevelsAndOnlyTheFoldersItMayEnter) {
    const fs::path tree = root();
    // deep.md sits three folders below the root and is the deepest entry listed; too-deep.md, one
    // folder further down, is not. Of the dot folders, .github and .claude are entered, while .git
    // and .vscode are not.
    const char* listed_files[] = {"top.md", ".github/ci.md", ".claude/agent.md", "a/b/c/deep.md", "a/shot.webp"};
    const char* hidden_files[] = {"node_modules/x.md", ".git/x.md", ".vscode/x.md", "build/x.md",
                                  "a/b/c/d/too-deep.md", "notes.txt", "Packages/x.md"};
    for (const char* name : listed_files)
        test::file_write(tree / name, "x");
    for (const char* name : hidden_files)
        test::file_write(tree / name, "x");
    fs::create_directories(temp / "outside");
    test::file_write(temp / "outside" / "linked.md", "x");
    // Both links lead out of the tree, one to a folder and one to a document. Neither may appear
    // in the listing.
    fs::create_directory_symlink(temp / "outside", tree / "link");
    fs::create_symlink(temp / "outside" / "linked.md", tree / "alias.md");

    Json listed = host::doc_list(tree.string());
    std::vector<std::string> rels;
    for (const Json& file : listed["files"])
        rels.push_back(file["rel"]);
    // The files are written within moments of each other, so their order by time is not fixed.
    // Sorting leaves just the set of names to compare.
    std::sort(rels.begin(), rels.end());
    EXPECT_EQ(rels, (std::vector<std::string>{".claude/agent.md", ".github/ci.md", "a/b/c/deep.md", "a/shot.webp",
                                               "top.md"}));
    EXPECT_EQ(listed["truncated"], false);
    for (const Json& file : listed["files"]) {
        if (file["rel"] != "a/b/c/deep.md")
            continue;
        // Compares the whole record, so an added or dropped field fails. The time is copied from
        // the record itself and so is not checked here. The size of 1 is the single "x".
        EXPECT_EQ(file, (Json{{"name", "deep.md"}, {"kind", "doc"}, {"rel", "a/b/c/deep.md"},
                              {"path", (tree / "a/b/c/deep.md").string()}, {"dir", "a/b/c"}, {"size", 1},
                              {"mtimeMs", file["mtimeMs"]}}));
    }
}

TEST_F(DocFiles, ListingIsNewestFirstAndKeepsWalkOrderForEqualTimes) {
    const fs::path tree = root();
    test::file_write(tree / "old.md", "x");
    test::file_write(tree / "same.png", "x");
    test::file_write(tree / "same.md", "x");
    test::file_write(tree / "new.md", "x");
    // Times are set by hand because files written one after another may share a stamp. An hour
    // back keeps even the newest, at base + 10min, in the past.
    const auto base = fs::file_time_type::clock::now() - 1h;
    fs::last_write_time(tree / "old.md", base - 10min);
    fs::last_write_time(tree / "same.png", base);
    fs::last_write_time(tree / "same.md", base);
    fs::last_write_time(tree / "new.md", base + 10min);

    // The root is given through a link and with a trailing "/": it comes back canonical.
    fs::create_directory_symlink(tree, temp / "via");
    Json listed = host::doc_list((temp / "via").string() + "/");
    // The temporary folder's own path may run through a link, so the expected root is made
    // canonical as well.
    EXPECT_EQ(listed["root"], fs::canonical(tree).string());
    std::vector<std::string> names;
    for (const Json& file : listed["files"])
        names.push_back(file["name"]);
    // same.png was written before same.md but comes after it, so equal times follow the walk and
    // not the order of creation.
    EXPECT_EQ(names, (std::vector<std::string>{"new.md", "same.md", "same.png", "old.md"}));
}

TEST_F(DocFiles, ListingOfWhatIsNoFolderFails) {
    test::file_write(temp / "file.md", "x");
    for (const std::string& root : {at("file.md"), at("missing")}) {
        // The root comes back as it was given, and there is no `truncated` field. A file and a
        // missing path get the same answer.
        EXPECT_EQ(host::doc_list(root), (Json{{"root", root}, {"ok", false}, {"files", Json::array()}}));
    }
}

}  // namespace doc_files_test
}  // namespace
