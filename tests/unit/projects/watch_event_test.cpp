// WatchEvent values as the pages receive them.
#include <gtest/gtest.h>

#include "core/projects/watch_event.hpp"

using namespace corvanta::core;

namespace {
namespace watch_event_test {

// Compares watch events with their exact JSON text, so key order and number form count as well as
// values. An event with a stamp carries time and size; one without a stamp has null for both and
// is marked missing.
TEST(WatchEvent, KeyOrderAndNumberForms) {
    const Json keyed = watch_event_json("customize", "/home/u/packs", WatchStamp{1700000000, 123999999, 42});
    // 1700000000 s and 123999999 ns give 1700000000123 ms, written with ".0" because the time is a
    // floating-point number.
    EXPECT_EQ(keyed.dump(),
              R"({"watch":"customize","path":"/home/u/packs","mtimeMs":1700000000123.0,"size":42,"missing":false})");

    const Json gone = watch_event_json(std::nullopt, "/home/u/notes.md", std::nullopt);
    EXPECT_EQ(gone.dump(), R"({"watch":null,"path":"/home/u/notes.md","mtimeMs":null,"size":null,"missing":true})");
}

TEST(WatchEvent, TimesBefore1970AreNullButTheFileIsThere) {
    struct Case {
        std::int64_t seconds;
        std::uint32_t nanoseconds;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {0, 0, 0.0},
        {0, 999999, 0.0},  // the sub-millisecond part is dropped, not rounded
        {0, 1000000, 1.0},
        {-1, 999999999, std::nullopt},
        {1609459200, 123456789, 1609459200123.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(watch_mtime_ms(c.seconds, c.nanoseconds), c.expected) << c.seconds << "." << c.nanoseconds;

    // A null time alone does not mean the file is gone: the size is still given and missing stays
    // false.
    const Json old = watch_event_json(std::nullopt, "/x", WatchStamp{-86400, 0, 7});
    EXPECT_TRUE(old["mtimeMs"].is_null());
    EXPECT_EQ(old["size"], 7);
    EXPECT_EQ(old["missing"], false);
}

TEST(WatchEvent, PathBytesThatAreNotUtf8BecomeReplacementCharacters) {
    // The byte E9 opens a three-byte UTF-8 sequence, but "." cannot continue it, so that one byte
    // is replaced by U+FFFD (EF BF BD).
    const Json event = watch_event_json(std::nullopt, "/home/u/caf\xe9.md", std::nullopt);
    EXPECT_EQ(event["path"], "/home/u/caf\xEF\xBF\xBD.md");
}

}  // namespace watch_event_test
}  // namespace
