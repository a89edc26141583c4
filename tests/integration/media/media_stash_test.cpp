// media_stash on a real folder: the file it writes and its modes, names that never replace one
// another, the week-old clean-up that touches regular files only, and the disk failures.
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/media/media_stash.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using core::Json;

namespace {
namespace media_stash_test {

// Calls host::media_stash with base64 text and a store made of a folder and a clock, then checks
// the JSON reply against what is really on disk. The clock returns the fixture's `now_ms`, whose
// value becomes part of each stored name, so tests that expect exact names set it first. The
// clean-up tests leave it at the real time, because they age their files by the wall clock. The
// store folder does not exist at the start: a test either lets the stash make it or creates it
// before planting files there.
constexpr std::int64_t k_day_ms = 86'400'000;

std::string base64(std::string_view bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length from libsodium counts a closing NUL, which must not reach the decoder.
    // Three bytes give a length of 5, and 4 characters remain.
    text.pop_back();
    return text;
}

class MediaStash : public ::testing::Test {
protected:
    Json stash(std::string_view name, std::string_view data) {
        // The clock reads `now_ms` when it is called, so a test can move the time between two
        // stashes.
        return host::media_stash(host::StashStore{folder(), [this] { return now_ms; }}, name, data);
    }

    // Two levels below the temporary folder, neither made by the fixture, so the stash has to
    // create both.
    fs::path folder() const { return temp / "Corvanta" / "pasted"; }

    // A file in the store last written `age` ago by the wall clock.
    fs::path aged(const std::string& name, std::chrono::milliseconds age) {
        const fs::path file = folder() / name;
        test::file_write(file, "old");
        // A negative age gives a time in the future.
        fs::last_write_time(file, std::chrono::file_clock::from_sys(std::chrono::system_clock::now() - age));
        return file;
    }

    test::TempFolder temp;
    // Starts at the real time so that the store's clock agrees with the wall-clock ages that
    // aged() sets.
    std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
};

TEST_F(MediaStash, WritesTheBytesAsAPrivateFileInAPrivateFolder) {
    now_ms = 1734180000123;
    // "AAAA" decodes to three zero bytes, which gives the size of 3 below. They match no image
    // signature, so the extension in the name stands.
    const Json reply = stash("pasted.png", "AAAA");
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    const fs::path file = folder() / "pasted-1734180000123.png";
    EXPECT_EQ(reply.dump(), Json({{"ok", true},
                                  {"media",
                                   {{"path", fs::canonical(file).string()},
                                    {"name", "pasted-1734180000123.png"},
                                    {"kind", "image"},
                                    {"size", 3}}}})
                                .dump());
    EXPECT_EQ(test::file_text(file), std::string(3, '\0'));
    EXPECT_EQ(test::file_mode(file), 0600u);
    EXPECT_EQ(test::file_mode(folder()), 0700u);
    EXPECT_EQ(test::file_mode(temp / "Corvanta"), 0700u);
}

TEST_F(MediaStash, NamesStayInTheStoreAndFollowTheBytes) {
    now_ms = 1000;
    const std::string jpeg = base64("\xFF\xD8\xFF\xE0 jfif");
    const std::string svg = base64("<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    const std::string png = base64("\x89PNG\r\n\x1A\n....");
    struct Case {
        const char* name;
        std::string data;
        const char* stored;
    };
    // Folder parts are dropped, and an empty name becomes "pasted". A recognised image signature
    // overrides a differing extension, but .jpeg stays because it already fits JPEG bytes. Names
    // without an image extension end in .png when the bytes are no known image, even for the MP4
    // header. That header begins with NULs, so its length of 12 is given explicitly, and its
    // literal is split because the "f" would otherwise be read as part of the \x18 escape.
    const Case cases[] = {
        {"../../evil.exe", base64("bytes"), "evil-1000.png"},
        {"/etc/passwd", base64("bytes"), "passwd-1000.png"},
        {"clip.mp4", base64(std::string("\0\0\0\x18" "ftypisom", 12)), "clip-1000.png"},
        {"pasted.png", jpeg, "pasted-1000.jpg"},
        {"photo.jpeg", jpeg, "photo-1000.jpeg"},
        {"icon.svg", png, "icon-1000.png"},
        {"drawing.png", svg, "drawing-1000.svg"},
        {"", png, "pasted-1000.png"},
    };
    for (const Case& c : cases) {
        const Json reply = stash(c.name, c.data);
        ASSERT_EQ(reply["ok"], true) << c.name << ": " << reply.dump();
        EXPECT_EQ(reply["media"]["name"], c.stored) << c.name;
        EXPECT_EQ(fs::path(reply["media"]["path"].get<std::string>()).parent_path(), fs::canonical(folder()));
    }
    // Two levels up from the store is the temporary folder itself, where "../../" would have put
    // the file.
    EXPECT_FALSE(fs::exists(temp / "evil-1000.png"));
}

TEST_F(MediaStash, ASecondStashInTheSameMillisecondKeepsTheFirst) {
    now_ms = 1734180000123;
    const Json first = stash("shot.png", base64("one"));
    const Json second = stash("shot.png", base64("two"));
    const Json third = stash("shot.png", base64("three"));
    EXPECT_EQ(first["media"]["name"], "shot-1734180000123.png");
    // The first file has no suffix, so numbering starts at 2.
    EXPECT_EQ(second["media"]["name"], "shot-1734180000123-2.png");
    EXPECT_EQ(third["media"]["name"], "shot-1734180000123-3.png");
    EXPECT_EQ(test::file_text(folder() / "shot-1734180000123.png"), "one");
    EXPECT_EQ(test::file_text(folder() / "shot-1734180000123-2.png"), "two");
    EXPECT_EQ(test::file_text(folder() / "shot-1734180000123-3.png"), "three");

    // Whatever holds the name, a link above all, is neither replaced nor written through.
    now_ms = 5;
    const fs::path outside = temp / "outside.txt";
    test::file_write(outside, "mine");
    // The link already holds the exact name this stash would take at time 5. Opening it for
    // writing in the ordinary way would follow it and overwrite "mine".
    fs::create_symlink(outside, folder() / "held-5.png");
    EXPECT_EQ(stash("held.png", base64("new"))["media"]["name"], "held-5-2.png");
    EXPECT_EQ(test::file_text(outside), "mine");
    EXPECT_TRUE(fs::is_symlink(folder() / "held-5.png"));
}

TEST_F(MediaStash, CleanUpTakesRegularFilesOlderThanAWeekOnly) {
    fs::create_directories(folder());
    // Eight and six days lie on either side of the seven-day limit.
    const fs::path old_file = aged("old.png", 8 * 24h);
    const fs::path recent = aged("recent.png", 6 * 24h);
    const fs::path future = aged("future.png", -2 * 24h);
    fs::create_directory(folder() / "sub");
    test::file_write(folder() / "sub" / "inside.png", "x");
    // Creating inside.png renews the folder's own modification time, so the folder is aged only
    // afterwards.
    fs::last_write_time(folder() / "sub", std::chrono::file_clock::now() - 30 * 24h);
    fs::last_write_time(folder() / "sub" / "inside.png", std::chrono::file_clock::now() - 30 * 24h);
    const fs::path outside = temp / "target.png";
    test::file_write(outside, "target");
    fs::last_write_time(outside, std::chrono::file_clock::now() - 30 * 24h);
    fs::create_symlink(outside, folder() / "link.png");
    // The link itself is old too: only lstat tells it from a file.
    const struct timespec old_times[2] = {{0, UTIME_OMIT}, {1, 0}};
    // Without AT_SYMLINK_NOFOLLOW this would change the target's time and leave the link looking
    // new. UTIME_OMIT keeps the access time, and the modification time becomes one second after
    // the start of 1970.
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder() / "link.png").c_str(), old_times, AT_SYMLINK_NOFOLLOW), 0);

    const Json reply = stash("new.png", "AAAA");
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_FALSE(fs::exists(fs::symlink_status(old_file)));
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_TRUE(fs::exists(future));
    EXPECT_TRUE(fs::exists(folder() / "sub" / "inside.png"));
    EXPECT_TRUE(fs::is_symlink(folder() / "link.png"));
    EXPECT_EQ(test::file_text(outside), "target");
}

TEST_F(MediaStash, CleanUpRunsEvenWhenTheWriteThenFails) {
    fs::create_directories(folder());
    const fs::path old_file = aged("old.png", 8 * 24h);
    // Folders hold the stash's name and every same-millisecond suffix, so the write has nowhere to go.
    const std::string taken = "full-" + std::to_string(now_ms);
    fs::create_directory(folder() / (taken + ".png"));
    // With the plain name above, this takes 1000 names. The loop must reach the last suffix the
    // stash tries: if that limit were raised, the stash would find a free name and succeed.
    for (int attempt = 2; attempt <= 1000; ++attempt)
        fs::create_directory(folder() / (taken + "-" + std::to_string(attempt) + ".png"));
    const Json reply = stash("full.png", "AAAA");
    EXPECT_EQ(reply.dump(),
              R"x({"ok":false,"code":"EWRITE","error":"could not save that: File exists (os error 17)"})x");
    // The old file is gone although nothing was stored, so the clean-up cannot depend on a
    // successful write.
    EXPECT_FALSE(fs::exists(old_file));
}

TEST_F(MediaStash, FailuresBeforeTheWriteLeaveTheDiskAsItWas) {
    struct Case {
        std::string data;
        const char* code;
    };
    // "AAA" lacks its padding and "AA AA" contains a space; neither is forgiven.
    const Case cases[] = {{"", "EEMPTY"}, {"AAA", "EDATA"}, {"AA AA", "EDATA"}};
    for (const Case& c : cases)
        EXPECT_EQ(stash("a.png", c.data)["code"], c.code) << c.data;
    // The data is judged before any folder is made.
    EXPECT_FALSE(fs::exists(folder()));

    // A file where the folder should be.
    test::file_write(temp / "Corvanta", "not a folder");
    const Json reply = stash("a.png", "AAAA");
    EXPECT_EQ(reply["code"], "EWRITE");
    EXPECT_EQ(reply["error"], "could not make the paste folder: Not a directory (os error 20)");
}

TEST_F(MediaStash, ThirtyTwoMegabytesAreStoredWhole) {
    // 32 * 1024 * 1024 = 33554432, the largest size accepted.
    std::string bytes(33554432, '\0');
    // 131 is odd, so the low byte runs through all 256 values before repeating, and a dropped or
    // shifted byte shows up in the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 131);
    const Json reply = stash("big.png", base64(bytes));
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["media"]["size"], 33554432);
    EXPECT_EQ(test::file_text(reply["media"]["path"].get<std::string>()), bytes);

    // One byte over the limit. Both sizes encode to 44739244 characters, since the extra byte only
    // replaces padding, so the length of the text alone cannot tell them apart.
    const Json over = stash("big.png", base64(bytes + "x"));
    EXPECT_EQ(over["code"], "E2BIG");
    // Only the first file is there: the refused one left nothing behind, not even a partial file.
    EXPECT_EQ(test::folder_names(folder()).size(), 1u);
}

}  // namespace media_stash_test
}  // namespace
