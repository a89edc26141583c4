// Splits a byte stream into lines that end at "\n" (a "\r" before it is dropped), holding at most
// the limit plus what the last read brought: a longer line is refused as soon as it is seen.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta::core {

class LineBuffer {
public:
    enum class Next { Line, NeedMore, TooLong };

    // `limit`: the longest line content accepted, counted without its line end.
    explicit LineBuffer(std::size_t limit = std::numeric_limits<std::size_t>::max()) : m_limit(limit) {}

    void append(std::string_view bytes) { m_bytes.append(bytes); }

    // The next complete line, without its line end; NeedMore when no "\n" has come yet.
    Next next(std::string& line);

    // At the end of the stream: what came after the last "\n", as one last line, when anything did.
    std::optional<std::string> finish();

private:
    void compact();

    std::size_t m_limit;
    std::string m_bytes;
    std::size_t m_start = 0;    // where the unread part begins
    std::size_t m_scanned = 0;  // bytes after m_start already known to hold no "\n"
};

}  // namespace corvanta::core
