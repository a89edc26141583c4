// Which bytes of a file one Range header asks for, against the file's size.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvanta::core {

struct ByteRangeAnswer {
    enum class Kind { Whole, Partial, Unsatisfiable };
    Kind kind = Kind::Whole;
    std::uint64_t first = 0;   // the first byte sent (0 unless Partial)
    std::uint64_t length = 0;  // bytes sent: the size for Whole, none for Unsatisfiable
};

// One range of the forms "bytes=a-b", "bytes=a-" and "bytes=-n" is Partial, its end cut at the
// last byte. A range that starts at or past the end, "bytes=-0", a last byte before the first, or
// any range of an empty file is Unsatisfiable. No header, a malformed one, or several ranges:
// the whole file.
ByteRangeAnswer byte_range_read(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace corvanta::core
