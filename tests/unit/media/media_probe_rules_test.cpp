// The decisions of a media probe without a disk: kinds by name, the limits of each kind with
// their messages, and the key order of the reply and of MediaInfo.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/media/media_probe.hpp"
#include "core/media/media_reply.hpp"

using namespace corvanta::core;

namespace {
namespace media_probe_rules_test {

// Runs the media probe's decisions on invented file facts instead of real files. A path first
// gives a kind or a failure, the kind then gives a size limit, and the facts are weighed against
// that limit. An empty failure means the file is accepted. The helper stands for a file that is
// there, with a chosen size and a modification time of zero. The last test fixes the exact JSON
// text of replies, key order included.
std::optional<MediaFailure> probe_file(const char* name, const char* kind, std::uint64_t size) {
    return media_probe_file(name, kind, MediaFileFacts{true, size, 0});
}

TEST(MediaProbeRules, KindComesFromTheNameBeforeAnythingElse) {
    struct Case {
        const char* path;
        const char* kind;  // nullptr: ENOTMEDIA
        const char* message;
    };
    // Letter case in the extension does not matter, and the last extension decides, so a.png.txt
    // is refused. A name that is just .png counts as having no extension. The byte E9 is not valid
    // UTF-8 and shows up in the message as U+FFFD. An empty path and one ending in .. leave no
    // name, so their message starts with a space.
    const Case cases[] = {
        {"/x/a.PNG", "image", nullptr},
        {"/x/clip.Mp4", "video", nullptr},
        {"/x/song.flac", "audio", nullptr},
        {"/x/book.pdf", "pdf", nullptr},
        {"/x/a.png.txt", nullptr, "a.png.txt is not a kind of file a tile can show"},
        {"/x/.png", nullptr, ".png is not a kind of file a tile can show"},
        {"/x/caf\xE9.doc", nullptr, "caf\xEF\xBF\xBD.doc is not a kind of file a tile can show"},
        {"", nullptr, " is not a kind of file a tile can show"},
        {"/x/..", nullptr, " is not a kind of file a tile can show"},
    };
    for (const Case& c : cases) {
        const MediaKindCheck checked = media_probe_kind(c.path);
        if (c.kind) {
            EXPECT_EQ(checked.kind, c.kind) << c.path;
            EXPECT_FALSE(checked.failure) << c.path;
            continue;
        }
        // ASSERT leaves the test here, since the next lines would otherwise dereference an empty
        // optional.
        ASSERT_TRUE(checked.failure) << c.path;
        EXPECT_EQ(checked.failure->code, "ENOTMEDIA");
        EXPECT_EQ(checked.failure->message, c.message);
    }
}

TEST(MediaProbeRules, EachKindTakesItsLimitAndNotOneByteMore) {
    struct Case {
        const char* kind;
        std::uint64_t limit;
        const char* over_message;  // for a file of one byte more, named f
    };
    const Case cases[] = {
        {"image", 67108864, "f is 64 MB — too big to open here, where the limit for image is 64 MB"},
        {"video", 4294967296, "f is 4.0 GB — too big to open here, where the limit for video is 4.0 GB"},
        {"audio", 536870912, "f is 512 MB — too big to open here, where the limit for audio is 512 MB"},
        {"pdf", 268435456, "f is 256 MB — too big to open here, where the limit for pdf is 256 MB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(media_size_limit(c.kind), c.limit);
        EXPECT_FALSE(probe_file("f", c.kind, c.limit)) << c.kind;
        // A size equal to the limit passes and one byte more fails. The extra byte vanishes in
        // rounding, so both figures in the message read the same.
        const auto over = probe_file("f", c.kind, c.limit + 1);
        ASSERT_TRUE(over) << c.kind;
        EXPECT_EQ(over->code, "E2BIG");
        EXPECT_EQ(over->message, c.over_message);
    }
    // 5000000000 / 1073741824 is about 4.66, shown as 4.7 GB.
    EXPECT_EQ(probe_file("clip.mp4", "video", 5000000000)->message,
              "clip.mp4 is 4.7 GB — too big to open here, where the limit for video is 4.0 GB");
    // A kind outside the four has no limit at all, rather than a limit of zero.
    EXPECT_FALSE(media_size_limit("text"));
}

TEST(MediaProbeRules, NothingRegularIsNotThere) {
    // Missing facts and facts whose first field is false must end in the same refusal.
    for (const std::optional<MediaFileFacts>& facts : {std::optional<MediaFileFacts>(),
                                                       std::optional<MediaFileFacts>(MediaFileFacts{false, 0, 0})}) {
        const auto refused = media_probe_file("x.mp3", "audio", facts);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->code, "ENOENT");
        EXPECT_EQ(refused->message, "x.mp3 is not there");
    }
}

TEST(MediaProbeRules, RepliesKeepTheirKeyOrder) {
    const Json info = media_info("\\\\?\\/x/shot.png", "image", MediaFileFacts{true, 2048, 1734180000123});
    EXPECT_EQ(info.dump(), R"({"path":"/x/shot.png","name":"shot.png","kind":"image","size":2048,)"
                           R"("sizeText":"2.0 KB","mtimeMs":1734180000123.0})");
    // A time of zero must stay a floating number too.
    EXPECT_TRUE(media_info("/x/a.png", "image", MediaFileFacts{true, 0, 0})["mtimeMs"].is_number_float());
    EXPECT_EQ(media_success(Json::object()).dump(), R"({"ok":true,"media":{}})");
    EXPECT_EQ(media_failure(media_scope_failure("no shell")).dump(),
              R"({"ok":false,"code":"ESCOPE","error":"that file could not be handed to the window: no shell"})");
}

}  // namespace media_probe_rules_test
}  // namespace
