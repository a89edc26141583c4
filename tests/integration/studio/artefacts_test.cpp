// The scenario runner's plain files on disk: read and written where no link leads elsewhere, within
// their size, as UTF-8 text, and a missing file read as none.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/studio/artefact_path.hpp"
#include "host/studio/artefacts.hpp"
#include "tests/integration/test_support.hpp"

namespace corvanta {
namespace {
namespace artefacts_test {

namespace fs = std::filesystem;

// Exercises the host's artefact reader and writer against a real temporary folder. Each test lays
// out a project by hand, calls the host functions, and then looks at the disk through the two
// helpers here, so that a right answer with a wrong file, or the reverse, is still caught. Between
// them the tests cover which file may be written, links at different depths, the size limit on
// both sides, and text that is not UTF-8. The reading helper works in binary and gives an empty
// string for a file it cannot open, so a missing file and an empty one look alike to it.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Writes around the code under test, so a test can place content the host writer would refuse. The
// stream is a temporary that closes at the end of its statement, so the bytes are in the file
// before this returns.
void put(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST(StudioArtefacts, WritesTheRecordWithItsFoldersAndReadsItBackAndAMissingFileIsNone) {
    test::TempFolder temp;
    const fs::path record = temp / "game" / ".corvanta" / "captures" / "last-good.txt";
    const fs::path helpers = temp / "game" / ".corvanta" / "roblox.luau";

    // A file that does not exist is a successful read: exists is false and text is null rather
    // than an empty string, which keeps it apart from a file that is there but empty.
    auto missing = host::studio_artefact_read(helpers.string());
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_EQ(*missing, (core::Json{{"exists", false}, {"text", nullptr}}));

    auto written = host::studio_artefact_write(record.string(), "run-20250101-000000\n");
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, (core::Json{{"ok", true}}));
    EXPECT_EQ(contents(record), "run-20250101-000000\n");
    // The second text is shorter, 6 bytes against 20, so a write that failed to cut the old
    // content off would leave its tail and fail the comparison.
    ASSERT_TRUE(host::studio_artefact_write(record.string(), "run-2\n"));
    EXPECT_EQ(contents(record), "run-2\n");
    // Nothing is left beside it by the atomic replacement.
    EXPECT_EQ(std::distance(fs::directory_iterator(record.parent_path()), fs::directory_iterator()), 1);

    put(helpers, "return {}\n");
    auto read = host::studio_artefact_read(helpers.string());
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, (core::Json{{"exists", true}, {"text", "return {}\n"}}));

    // The helpers file can be read but not written, though it lies in the same .corvanta folder as
    // the record. The content check after it shows that the refusal came before the file was
    // touched.
    const auto refused = host::studio_artefact_write(helpers.string(), "return 1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), core::k_artefact_write_refusal);
    EXPECT_EQ(contents(helpers), "return {}\n");
}

TEST(StudioArtefacts, ALinkOnTheWayOrAtTheNameIsRefusedAndNothingIsWrittenThroughIt) {
    test::TempFolder temp;
    const fs::path elsewhere = temp / "elsewhere";
    put(elsewhere / "last-good.txt", "theirs\n");
    put(elsewhere / "roblox.luau", "secret\n");
    fs::create_directories(temp / "a");
    fs::create_directory_symlink(elsewhere, temp / "a" / ".corvanta");  // the folder itself a link
    fs::create_directories(temp / "b" / ".corvanta");
    fs::create_directory_symlink(elsewhere, temp / "b" / ".corvanta" / "captures");
    fs::create_directories(temp / "c" / ".corvanta" / "captures");
    fs::create_symlink(elsewhere / "last-good.txt", temp / "c" / ".corvanta" / "captures" / "last-good.txt");
    fs::create_symlink(elsewhere / "roblox.luau", temp / "c" / ".corvanta" / "roblox.luau");

    // Every path leads to a file that exists behind the link, so code that followed the link would
    // succeed and the test would notice. The links stand at three depths: the .corvanta folder,
    // the captures folder and the file itself.
    for (const fs::path& file : {temp / "a" / ".corvanta" / "roblox.luau", temp / "c" / ".corvanta" / "roblox.luau",
                                 temp / "b" / ".corvanta" / "captures" / "last-good.txt",
                                 temp / "c" / ".corvanta" / "captures" / "last-good.txt"}) {
        const auto read = host::studio_artefact_read(file.string());
        ASSERT_FALSE(read) << file;
        EXPECT_NE(read.error().find("a symbolic link stands on the way"), std::string::npos) << read.error();
        // Writing roblox.luau is refused for its name whether or not a link is there, so only the
        // record can show the link refusal on a write.
        if (file.filename() == "last-good.txt") {
            const auto written = host::studio_artefact_write(file.string(), "mine\n");
            ASSERT_FALSE(written) << file;
            EXPECT_EQ(written.error(), "a symbolic link stands on the way to that file");
        }
    }
    EXPECT_EQ(contents(elsewhere / "last-good.txt"), "theirs\n");

    // The project folder itself may be reached through a link: only the artefacts are guarded.
    fs::create_directory_symlink(temp / "d-real", temp / "d");
    // The link above was made while its target did not exist yet; this gives it a real folder to
    // lead to before the write.
    fs::create_directories(temp / "d-real");
    EXPECT_TRUE(host::studio_artefact_write((temp / "d" / ".corvanta" / "captures" / "last-good.txt").string(), "x\n"));
}

TEST(StudioArtefacts, OneMebibyteIsTheLimitAndOnlyUtf8TextIsTaken) {
    test::TempFolder temp;
    const fs::path record = temp / "g" / ".corvanta" / "captures" / "last-good.txt";
    const std::string full(core::k_artefact_max_bytes, 'a');
    ASSERT_TRUE(host::studio_artefact_write(record.string(), full));
    const auto read = host::studio_artefact_read(record.string());
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ((*read)["text"].get<std::string>().size(), core::k_artefact_max_bytes);

    // One byte over the limit is refused, and the full-sized file from before must still be there
    // at its old size.
    EXPECT_FALSE(host::studio_artefact_write(record.string(), full + "a"));
    EXPECT_EQ(fs::file_size(record), core::k_artefact_max_bytes);
    // The oversized file is placed directly, since the host writer refuses it; only this way does
    // the reader's own limit come into play.
    put(record, full + "a");
    EXPECT_FALSE(host::studio_artefact_read(record.string()));

    EXPECT_FALSE(host::studio_artefact_write(record.string(), "\xff\xfe"));
    // The byte C3 opens a two-byte sequence, but 28 is an ordinary bracket and no continuation
    // byte, so the text breaks in the middle rather than at its first byte.
    put(record, "\xc3\x28");
    const auto bad = host::studio_artefact_read(record.string());
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("is not UTF-8 text"), std::string::npos);

    // The name has to be free first, because mkfifo fails when something already stands there.
    // Opening a FIFO with no writer in the ordinary blocking way would hang the test, so the
    // reader has to find out the kind of file without waiting on it.
    fs::remove(record);
    ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
    const auto fifo = host::studio_artefact_read(record.string());
    ASSERT_FALSE(fifo);
    EXPECT_NE(fifo.error().find("not a regular file"), std::string::npos);
}

}  // namespace artefacts_test
}  // namespace
}  // namespace corvanta
