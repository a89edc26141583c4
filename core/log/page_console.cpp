// A token bucket per page, and the escaping of what a page writes.
#include "core/log/page_console.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/log/line.hpp"

namespace corvanta::core {

PageConsoleGate::Verdict PageConsoleGate::admit(std::int64_t now_ms, std::uint64_t page_dropped) {
    m_dropped += page_dropped;
    if (m_started && now_ms > m_at)
        m_tokens = std::min(page_console_burst,
                            m_tokens + static_cast<double>(now_ms - m_at) * page_console_per_second / 1000);
    if (!m_started || now_ms > m_at)
        m_at = now_ms;
    m_started = true;
    if (m_tokens < 1) {
        ++m_dropped;
        return {};
    }
    m_tokens -= 1;
    Verdict verdict{true, m_dropped};
    m_dropped = 0;
    return verdict;
}

std::string page_console_text(std::string_view text) {
    std::string shown;
    shown.reserve(std::min(text.size(), page_console_chars * 2));
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            shown += "\\n";
        else if (c == '\t')
            shown += "\\t";
        else if (byte < 0x20 || byte == 0x7f)
            shown += fmt::format("\\x{:02x}", byte);
        else
            shown += c;
        // Enough to clamp; the rest of a huge text is never looked at.
        if (shown.size() > page_console_chars * 4)
            break;
    }
    return text_clamp_chars(shown, page_console_chars);
}

}  // namespace corvanta::core
