// media_probe on real files: what it answers for every kind of thing a path may hold, the size
// limit on sparse files, times before 1970, and the one canonical path it admits to the scope.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/media/media_probe.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using core::Json;

namespace {
namespace media_probe_test {

// Runs host::media_probe on real files in a temporary folder and checks both its JSON reply and
// the paths it hands to the callback that probe() supplies. That callback adds each path to
// `admitted`, then accepts it, or fails with the text of `refusal` when one is set. Paths pile up
// in `admitted` from call to call, so a test clears it before a further probe whose admissions it
// checks.
class MediaProbe : public ::testing::Test {
protected:
    Json probe(const std::string& path) {
        return host::media_probe(path, [this](const std::string& file) -> core::Result<void> {
            // Recorded before the refusal is looked at, so a refused path is listed too.
            admitted.push_back(file);
            if (refusal)
                return core::fail(*refusal);
            return {};
        });
    }

    std::string at(const std::string& name) const { return (temp / name).string(); }

    void sparse(const std::string& name, std::uintmax_t size) {
        // Growing an empty file leaves a hole instead of written data, so on a file system with
        // sparse files even the 5,000,000,000-byte case takes almost no disk space.
        test::file_write(temp / name, "");
        fs::resize_file(temp / name, size);
    }

    test::TempFolder temp;
    std::vector<std::string> admitted;
    std::optional<std::string> refusal;
};

TEST_F(MediaProbe, AnswersEachKindOfPathAndAdmitsOnlyWhatItDescribes) {
    test::file_write(temp / "a.PNG", "png");
    test::file_write(temp / "a.png.txt", "text");
    fs::create_directory(temp / "clip.mp4");
    // The FIFO and the folder above carry media extensions, so only their file type can turn them
    // away.
    ASSERT_EQ(::mkfifo(at("x.mp3").c_str(), 0600), 0);
    // 64 * 1024 * 1024 = 67108864, the last size accepted. One byte more is refused, though
    // rounding makes its message say 64 MB on both sides.
    sparse("exact.png", 67108864);
    sparse("over.png", 67108865);
    sparse("long.mp4", 5000000000);

    struct Case {
        const char* name;
        const char* code;  // nullptr: described
        const char* message;
    };
    // The two missing files fix the order of the checks: gone.txt fails on its extension before
    // anyone notices it is absent, while gone.png gets as far as ENOENT. 5000000000 / 1024^3 is
    // about 4.66, hence "4.7 GB".
    const Case cases[] = {
        {"a.PNG", nullptr, nullptr},
        {"exact.png", nullptr, nullptr},
        {"a.png.txt", "ENOTMEDIA", "a.png.txt is not a kind of file a tile can show"},
        {"gone.txt", "ENOTMEDIA", "gone.txt is not a kind of file a tile can show"},
        {"gone.png", "ENOENT", "gone.png is not there"},
        {"clip.mp4", "ENOENT", "clip.mp4 is not there"},
        {"x.mp3", "ENOENT", "x.mp3 is not there"},
        {"over.png", "E2BIG", "over.png is 64 MB — too big to open here, where the limit for image is 64 MB"},
        {"long.mp4", "E2BIG", "long.mp4 is 4.7 GB — too big to open here, where the limit for video is 4.0 GB"},
    };
    for (const Case& c : cases) {
        admitted.clear();
        // A FIFO is never opened, so the probe ends at once even without a writer.
        auto probing = std::async(std::launch::async, [&] { return probe(at(c.name)); });
        ASSERT_EQ(probing.wait_for(test::ceiling(5s)), std::future_status::ready) << c.name << " held the probing thread";
        const Json reply = probing.get();
        if (!c.code) {
            EXPECT_EQ(reply["ok"], true) << c.name << ": " << reply.dump();
            EXPECT_EQ(admitted, std::vector<std::string>{fs::canonical(temp / c.name).string()}) << c.name;
            continue;
        }
        // Comparing the dumped text also pins the order of the fields and rules out extra ones.
        EXPECT_EQ(reply.dump(), Json({{"ok", false}, {"code", c.code}, {"error", c.message}}).dump()) << c.name;
        EXPECT_TRUE(admitted.empty()) << c.name;
    }
}

TEST_F(MediaProbe, DescribesTheFileByItsCanonicalPath) {
    fs::create_directories(temp / "real");
    test::file_write(temp / "real" / "shot.png", std::string(2048, 'p'));
    fs::create_symlink(temp / "real" / "shot.png", temp / "link.png");
    fs::create_directory_symlink(temp / "real", temp / "folder-link");
    // The temporary folder may itself lie behind a link, so the expected path is resolved too, not
    // just joined together.
    const std::string canonical = fs::canonical(temp / "real" / "shot.png").string();

    // A link to the file, a link higher up in the path, and a spelling with ".." and a doubled
    // slash must all end at the same path and the target's own name.
    for (const std::string& asked : {at("link.png"), at("folder-link/shot.png"), at("real/../real//shot.png")}) {
        admitted.clear();
        const Json reply = probe(asked);
        ASSERT_EQ(reply["ok"], true) << asked << ": " << reply.dump();
        const Json& media = reply["media"];
        EXPECT_EQ(media["path"], canonical) << asked;
        EXPECT_EQ(media["name"], "shot.png");
        EXPECT_EQ(media["kind"], "image");
        EXPECT_EQ(media["size"], 2048);
        EXPECT_EQ(media["sizeText"], "2.0 KB");
        // The file clock may count from another epoch than the system clock, so the time is
        // converted before its milliseconds are counted.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::file_clock::to_sys(fs::last_write_time(temp / "real" / "shot.png"))
                                .time_since_epoch())
                            .count();
        EXPECT_EQ(media["mtimeMs"], static_cast<double>(ms));
        // The equality above holds for an integer as well, so the floating-point type needs its
        // own check.
        EXPECT_TRUE(media["mtimeMs"].is_number_float());
        EXPECT_EQ(admitted, std::vector<std::string>{canonical}) << asked;
    }

    // A link to nothing is nothing.
    fs::create_symlink(temp / "missing.png", temp / "dangling.png");
    EXPECT_EQ(probe(at("dangling.png"))["code"], "ENOENT");
}

TEST_F(MediaProbe, ATimeBefore1970IsZero) {
    test::file_write(temp / "old.jpg", "jpg");
    // The second entry is the modification time. Nanoseconds count forward, so it is -86400 + 0.5
    // = -86399.5 seconds, still before 1970.
    const struct timespec times[2] = {{-86400, 0}, {-86400, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, at("old.jpg").c_str(), times, 0), 0);
    const Json reply = probe(at("old.jpg"));
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    // The text tells 0.0 from both an integer 0 and -0.0, which a numeric comparison would let
    // through.
    EXPECT_EQ(reply["media"]["mtimeMs"].dump(), "0.0");
}

TEST_F(MediaProbe, AScopeThatCannotTakeTheFileAnswersEscope) {
    test::file_write(temp / "a.pdf", "%PDF");
    refusal = "no window shell is running";
    EXPECT_EQ(probe(at("a.pdf")).dump(), R"({"ok":false,"code":"ESCOPE","error":"that file could not be handed to the )"
                                         R"(window: no window shell is running"})");

    // A path whose bytes are not UTF-8 cannot be spelt back to the window: nothing is admitted.
    refusal.reset();
    // The refused a.pdf is still listed from the probe above. With the refusal gone as well,
    // ESCOPE can now come only from the probe itself.
    admitted.clear();
    // In UTF-8 the byte E9 must be followed by two continuation bytes; here a dot follows, so the
    // name is invalid.
    test::file_write(temp / "caf\xE9.png", "png");
    const Json reply = probe(at("caf\xE9.png"));
    EXPECT_EQ(reply["code"], "ESCOPE") << reply.dump();
    EXPECT_TRUE(admitted.empty());
}

}  // namespace media_probe_test
}  // namespace
