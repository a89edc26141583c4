// The scan resumes where it stopped, so a long line arriving in many reads costs one pass.
#include "core/terminals/line_buffer.hpp"

namespace corvanta::core {

namespace {

std::size_t content_length(std::string_view line) {
    return !line.empty() && line.back() == '\r' ? line.size() - 1 : line.size();
}

}  // namespace

void LineBuffer::compact() {
    if (m_start == 0)
        return;
    // Moving the rest down only once it is the smaller part keeps the copying linear.
    if (m_start >= m_bytes.size() / 2) {
        m_bytes.erase(0, m_start);
        m_start = 0;
    }
}

LineBuffer::Next LineBuffer::next(std::string& line) {
    std::string_view unread(m_bytes);
    unread.remove_prefix(m_start);
    const std::size_t end = unread.find('\n', m_scanned);
    if (end == std::string_view::npos) {
        m_scanned = unread.size();
        // A "\r" may still be followed by its "\n", so one byte past the limit is not yet too long.
        if (unread.size() > m_limit && content_length(unread) > m_limit)
            return Next::TooLong;
        compact();
        return Next::NeedMore;
    }
    std::string_view found = unread.substr(0, end);
    found = found.substr(0, content_length(found));
    if (found.size() > m_limit)
        return Next::TooLong;
    line.assign(found);
    m_start += end + 1;
    m_scanned = 0;
    if (m_start == m_bytes.size()) {
        m_bytes.clear();
        m_start = 0;
    }
    return Next::Line;
}

std::optional<std::string> LineBuffer::finish() {
    std::string_view rest(m_bytes);
    rest.remove_prefix(m_start);
    std::optional<std::string> last;
    if (!rest.empty())
        last = std::string(rest.substr(0, content_length(rest)));
    m_bytes.clear();
    m_start = 0;
    m_scanned = 0;
    return last;
}

}  // namespace corvanta::core
