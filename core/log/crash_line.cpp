// The crash line is built by one writer for both callers, so the signal-handler form cannot drift
// from the ordinary one.
#include "core/log/crash_line.hpp"

#include <array>

namespace corvanta::core {

namespace {

// Appends to a fixed buffer or a string; never allocates in the buffer case.
template <typename Sink>
void crash_line_compose(Sink& sink, std::int64_t unix_seconds, std::string_view version,
                        std::string_view thread, std::string_view file, unsigned line,
                        unsigned column, std::string_view message) {
    // Digits are produced lowest first and sent out in reverse: 305 is stored as 5, 0, 3. Twenty
    // places hold the largest 64-bit value, and the do-while makes 0 print as one digit.
    const auto number = [&](std::uint64_t value) {
        std::array<char, 20> digits{};
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0)
            sink.put(digits[--count]);
    };
    const auto text = [&](std::string_view part) {
        for (char c : part)
            sink.put(c);
    };
    // A time before 1970 is written as 0, as `number` takes unsigned values only.
    number(unix_seconds < 0 ? 0 : static_cast<std::uint64_t>(unix_seconds));
    text(" v");
    text(version);
    text(" thread=");
    text(thread);
    text(" at ");
    text(file);
    sink.put(':');
    number(line);
    sink.put(':');
    number(column);
    text(": ");
    // Only the message is cleaned of line breaks, each becoming one space, so "\r\n" leaves two.
    // The other parts are written as given.
    for (char c : message)
        sink.put(c == '\r' || c == '\n' ? ' ' : c);
}

struct StringSink {
    std::string& out;
    void put(char c) { out += c; }
};

// Characters past the end are dropped and counting stops. `full` is set only when one is really
// lost, so a line that fits exactly is not treated as cut.
struct BufferSink {
    std::span<char> out;
    std::size_t used = 0;
    void put(char c) {
        if (used < out.size())
            out[used++] = c;
        else
            full = true;
    }
    bool full = false;
};

}  // namespace

std::string crash_line_format(std::int64_t unix_seconds, std::string_view version,
                              std::string_view thread, std::string_view file, unsigned line,
                              unsigned column, std::string_view message) {
    std::string out;
    StringSink sink{out};
    crash_line_compose(sink, unix_seconds, version, thread, file, line, column, message);
    out += '\n';
    return out;
}

// Works in the caller's memory and on the stack alone. An empty buffer gives 0; a buffer of one
// byte receives just the line feed.
std::size_t crash_line_write(std::span<char> out, std::int64_t unix_seconds,
                             std::string_view version, std::string_view thread,
                             std::string_view file, unsigned line, unsigned column,
                             std::string_view message) {
    if (out.empty())
        return 0;
    // One byte is held back from the sink, so the line feed at the end always has room.
    BufferSink sink{out.first(out.size() - 1)};
    crash_line_compose(sink, unix_seconds, version, thread, file, line, column, message);
    std::size_t used = sink.used;
    if (sink.full) {
        // Never end inside a UTF-8 sequence: drop a partial trailing character.
        std::size_t start = used;
        // Steps back over continuation bytes to just behind the last lead byte, whose value tells
        // how long its character should be. If 10 bytes are used and the last is 0xC3, a two-byte
        // lead, only one of two is there and `used` drops to 9; a complete character stays.
        while (start > 0 && (static_cast<unsigned char>(out[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start > 0) {
            const auto lead = static_cast<unsigned char>(out[start - 1]);
            const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (used - (start - 1) < length)
                used = start - 1;
        }
    }
    out[used++] = '\n';
    return used;
}

}  // namespace corvanta::core
