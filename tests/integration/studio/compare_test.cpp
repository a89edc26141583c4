// studio_compare through the router on real files: the answer shapes, the rejections in their
// order, and a baseline that is missing or is no regular file counting as no baseline.
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/studio_compare.hpp"
#include "app/router.hpp"
#include "app/runtime.hpp"
#include "platform/capture/png.hpp"
#include "platform/capture/preview.hpp"
#include "tests/integration/platform/png_craft.hpp"
#include "tests/integration/test_support.hpp"

using namespace corvanta;
using namespace std::chrono_literals;
using core::Json;

namespace {
namespace compare_test {

// Runs the studio_compare command the way a page would, through the router, on PNG files written
// to a temporary folder. The fixture registers the command, sends a call and blocks until the page
// reply arrives, keeping the outcome, its content and the thread that delivered it. The tests
// build on one difference between the two files: an unusable earlier path may simply mean there is
// no baseline yet, which is an answer, while an unusable later path is a rejection. A file that is
// present but is not a capture is rejected on either side.
struct Answer {
    bool resolved = false;
    Json value;  // the JSON answer, or the rejection text
    std::thread::id thread;
};

class StudioCompare : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so the router is complete when the
    // command is added to it.
    StudioCompare() { app::studio_compare_commands_add(router); }

    Answer call(Json args) {
        // The promise is held through a shared pointer because a promise cannot be copied and
        // because the reply may come from another thread. It can be set only once, so a command
        // that replied twice would raise an error in the callback.
        auto answered = std::make_shared<std::promise<Answer>>();
        auto future = answered->get_future();
        auto reply = platform::PageReply::to_function([answered](bool resolved, std::string text) {
            // A rejection is plain text, not JSON, so only a resolved reply is parsed.
            answered->set_value({resolved, resolved ? Json::parse(text) : Json(text), std::this_thread::get_id()});
        });
        EXPECT_TRUE(router.route(app::CommandCall{"studio_compare", std::move(args), "main", reply}));
        EXPECT_EQ(future.wait_for(test::ceiling(20s)), std::future_status::ready);
        return future.get();
    }

    Answer compare(const std::string& before, const std::string& after) {
        return call({{"payload", {{"before", before}, {"after", after}}}});
    }

    // Uses the application's own encoder, so the files have the very format the command accepts.
    // If encoding fails, the failure is recorded and an empty file is written in its place.
    std::string capture(const std::string& name, const std::vector<std::uint8_t>& rgba, int width, int height) {
        core::Result<std::string> png = platform::capture_png_encode(rgba, width, height);
        EXPECT_TRUE(png) << png.error();
        const std::string path = (temp / name).string();
        test::file_write(path, png ? *png : "");
        return path;
    }

    test::TempFolder temp;
    app::Runtime runtime;
    // The router is built from the runtime, so it has to be declared after it.
    app::Router router{runtime};
};

TEST_F(StudioCompare, TwoCapturesOnDiskAreComparedOffTheCallingThread) {
    std::vector<std::uint8_t> pixels(100 * 100 * 4, 80);
    const std::string before = capture("before.png", pixels, 100, 100);
    // Four bytes a pixel make this the first channel of pixel 5050, which is row 50, column 50. It
    // goes from 80 to 105, and one changed pixel in 10000 gives the ratio 0.0001.
    pixels[4 * 5050] += 25;
    const std::string after = capture("after.png", pixels, 100, 100);

    const Answer answer = compare(before, after);
    ASSERT_TRUE(answer.resolved) << answer.value;
    // Comparing the dumped text fixes the order of the fields and the way the ratio is printed,
    // not only the values.
    EXPECT_EQ(answer.value.dump(),
              R"({"comparable":true,"width":100,"height":100,"changed":1,"total":10000,"ratio":0.0001})");
    EXPECT_NE(answer.thread, std::this_thread::get_id());
}

TEST_F(StudioCompare, AMissingBaselineIsAnAnswerAndAMissingLaterCaptureIsNot) {
    const std::string present = capture("present.png", std::vector<std::uint8_t>(8 * 8 * 4, 1), 8, 8);
    // The folder named here does not exist either, so a missing parent counts as a missing
    // baseline just as a missing file does.
    const std::string absent = (temp / "captures" / "absent.png").string();

    const Answer missing = compare(absent, present);
    ASSERT_TRUE(missing.resolved) << missing.value;
    EXPECT_EQ(missing.value, Json({{"comparable", false},
                                   {"why", "there is no earlier capture to compare against"},
                                   {"missing", absent}}));

    // The same two files the other way round: now the absent one is the later capture, and the
    // system's error is passed on as a rejection.
    const Answer rejected = compare(present, absent);
    ASSERT_FALSE(rejected.resolved);
    EXPECT_EQ(rejected.value, "could not read " + absent + ": No such file or directory (os error 2)");
}

TEST_F(StudioCompare, ABaselineThatIsNoRegularFileCountsAsMissing) {
    const std::string present = capture("present.png", std::vector<std::uint8_t>(8 * 8 * 4, 1), 8, 8);
    // A FIFO nobody writes would hold a reader that opened it blocking.
    const std::string fifo = (temp / "fifo.png").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The second case is a folder, which exists and yet can be no baseline. Both answers give back
    // the path exactly as it was passed in.
    for (const std::string& before : {fifo, temp.path().string()}) {
        const Answer answer = compare(before, present);
        ASSERT_TRUE(answer.resolved) << before;
        EXPECT_EQ(answer.value["missing"], before);
    }
    const Answer later = compare(present, fifo);
    ASSERT_FALSE(later.resolved);
    EXPECT_EQ(later.value, "could not read " + fifo + ": not a regular file");
}

TEST_F(StudioCompare, FilesThatAreNoCapturesAreRejectedNamingWhichOne) {
    const std::string good = capture("good.png", std::vector<std::uint8_t>(8 * 8 * 4, 1), 8, 8);
    const std::string rgb = (temp / "rgb.png").string();
    // A well-formed PNG of the wrong kind: eight bits a channel and colour type 2, which is RGB
    // without alpha, so a row of 8 pixels takes 24 bytes.
    test::file_write(rgb, test::png_file(test::png_ihdr(8, 8, 8, 2), test::zlib_stored(test::png_rows(8, 24, 1))));
    core::Result<platform::JpegPreview> preview = platform::capture_preview_jpeg(*test::file_text(good));
    ASSERT_TRUE(preview) << preview.error();
    // A real JPEG made from a good capture, so the rejection comes from the image type and not
    // from damaged content.
    const std::string jpeg = (temp / "shot.jpg").string();
    test::file_write(jpeg, preview->jpeg);

    const Answer earlier_jpeg = compare(jpeg, good);
    ASSERT_FALSE(earlier_jpeg.resolved);
    EXPECT_EQ(earlier_jpeg.value, "could not read the earlier capture: unknown image type");

    const Answer later_rgb = compare(good, rgb);
    ASSERT_FALSE(later_rgb.resolved);
    EXPECT_EQ(later_rgb.value,
              "could not read the later capture: only the 8-bit RGBA captures this writes can be compared");

    // The earlier file is decoded first, so a bad pair names the earlier one.
    EXPECT_EQ(compare(rgb, jpeg).value,
              "could not read the earlier capture: only the 8-bit RGBA captures this writes can be compared");
}

TEST_F(StudioCompare, WithoutTwoPathsThereIsNothingToCompare) {
    // Each of these has a payload that does not hold two non-empty strings: a path is missing,
    // empty or a number, or the payload is no object at all. A payload of null belongs here too.
    const Json refused[] = {
        {{"payload", {{"before", "/a.png"}}}},
        {{"payload", {{"before", ""}, {"after", "/b.png"}}}},
        {{"payload", {{"before", "/a.png"}, {"after", 5}}}},
        {{"payload", "/a.png"}},
        {{"payload", nullptr}},
    };
    for (const Json& args : refused) {
        const Answer answer = call(args);
        EXPECT_FALSE(answer.resolved) << args;
        EXPECT_EQ(answer.value, "comparing needs two captures") << args;
    }
    // Without a payload key the call fails while its arguments are read, before the command looks
    // for paths, and so the message is a different one.
    const Answer absent = call(Json::object());
    EXPECT_FALSE(absent.resolved);
    EXPECT_TRUE(absent.value.get<std::string>().starts_with("invalid args `payload` for command `studio_compare`"))
        << absent.value;
}

}  // namespace compare_test
}  // namespace
