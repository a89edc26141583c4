/*
 * Cuts a stream into lines and hands them on in stream order. A line may span several reads, so
 * its start is kept in `line` between them; once it passes the cap, its bytes are only counted
 * until its line feed or the end.
 */
#include "host/chat/line_reader.hpp"

#include <array>

#include "core/base/utf8.hpp"

namespace corvanta::host {

void chat_lines_read(platform::PipeReader& reader, const std::function<void(std::string_view)>& on_line,
                     const std::function<void(std::size_t)>& on_too_long, std::size_t cap) {
    std::string line;
    bool dropping = false;
    std::size_t dropped = 0;
    // False when the line ends the reading.
    auto finish = [&](std::string_view text) {
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        if (!core::utf8_valid(text))
            return false;
        // The view points into `line`, which is cleared afterwards, so the callback must copy what
        // it keeps.
        on_line(text);
        return true;
    };
    std::array<char, chat_read_block> buffer;
    for (;;) {
        auto got = reader.read(buffer);
        if (!got || *got == 0)
            break;
        std::string_view chunk(buffer.data(), *got);
        while (!chunk.empty()) {
            const std::size_t end = chunk.find('\n');
            const std::string_view piece = chunk.substr(0, end);
            if (dropping) {
                dropped += piece.size();
            } else if (line.size() + piece.size() > cap) {
                dropping = true;
                // With a cap of 10, 8 bytes kept and a piece of 5 start the dropping at 13, and a
                // further piece of 4 makes it 17. A line of exactly 10 passes.
                dropped = line.size() + piece.size();
                line.clear();
                line.shrink_to_fit();
            } else {
                line.append(piece);
            }
            if (end == std::string_view::npos)
                break;
            chunk.remove_prefix(end + 1);
            if (dropping) {
                on_too_long(dropped);
                dropping = false;
                continue;
            }
            if (!finish(line))
                return;
            line.clear();
        }
    }
    // A last line without a line feed still counts, whether the stream ended or a read failed.
    if (dropping)
        on_too_long(dropped);
    else if (!line.empty())
        finish(line);
}

}  // namespace corvanta::host
