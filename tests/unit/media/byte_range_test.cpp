// Which bytes one Range header selects of a file of a given size.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/media/byte_range.hpp"

using namespace corvanta::core;

namespace {
namespace byte_range_test {

using Kind = ByteRangeAnswer::Kind;

TEST(ByteRange, SingleRangesAgainstTheSize) {
    struct Case {
        std::optional<std::string> header;
        std::uint64_t size;
        Kind kind;
        std::uint64_t first;
        std::uint64_t length;
    };
    const Case cases[] = {
        {std::nullopt, 100, Kind::Whole, 0, 100},
        {"bytes=10-19", 100, Kind::Partial, 10, 10},
        {"bytes=0-0", 100, Kind::Partial, 0, 1},
        {"bytes=99-99", 100, Kind::Partial, 99, 1},
        {"bytes=90-500", 100, Kind::Partial, 90, 10},  // the end is cut at the last byte
        {"bytes=0-", 100, Kind::Partial, 0, 100},
        {"bytes=42-", 100, Kind::Partial, 42, 58},
        {"bytes=-10", 100, Kind::Partial, 90, 10},
        {"bytes=-100", 100, Kind::Partial, 0, 100},
        {"bytes=-5000", 100, Kind::Partial, 0, 100},
        {"  bytes=10-19\t", 100, Kind::Partial, 10, 10},
        {"Bytes=10-19", 100, Kind::Partial, 10, 10},
        // A last byte too large for 64 bits is still only the end of the file.
        {"bytes=5-99999999999999999999999", 100, Kind::Partial, 5, 95},
        {"bytes=-99999999999999999999999", 100, Kind::Partial, 0, 100},
        {"bytes=4294967296-4294967305", 5000000000ull, Kind::Partial, 4294967296ull, 10},
        // Nothing of the file is there to send.
        {"bytes=100-", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=100-200", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=99999999999999999999999-", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=-0", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=5-2", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=-1", 0, Kind::Unsatisfiable, 0, 0},
        // Malformed, or more than one range: the whole file.
        {"bytes=0-1,5-6", 100, Kind::Whole, 0, 100},
        {"bytes=0-1, 5-6", 100, Kind::Whole, 0, 100},
        {"bytes=-", 100, Kind::Whole, 0, 100},
        {"bytes=", 100, Kind::Whole, 0, 100},
        {"bytes=abc-", 100, Kind::Whole, 0, 100},
        {"bytes=1-2-3", 100, Kind::Whole, 0, 100},
        {"bytes=+1-2", 100, Kind::Whole, 0, 100},
        {"bytes=1 -2", 100, Kind::Whole, 0, 100},
        {"bytes=0x10-", 100, Kind::Whole, 0, 100},
        {"bytes 0-10", 100, Kind::Whole, 0, 100},
        {"items=0-5", 100, Kind::Whole, 0, 100},
        {"", 100, Kind::Whole, 0, 100},
        {"", 0, Kind::Whole, 0, 0},
        {std::nullopt, 0, Kind::Whole, 0, 0},
    };
    for (const Case& one : cases) {
        const std::string shown = one.header.value_or("(none)") + " of " + std::to_string(one.size);
        const auto header = one.header ? std::optional<std::string_view>(*one.header) : std::nullopt;
        const ByteRangeAnswer answer = byte_range_read(header, one.size);
        EXPECT_EQ(answer.kind, one.kind) << shown;
        EXPECT_EQ(answer.first, one.first) << shown;
        EXPECT_EQ(answer.length, one.length) << shown;
    }
}

}  // namespace byte_range_test
}  // namespace
