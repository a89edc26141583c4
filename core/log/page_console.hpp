// The pages' console on its way into the log: a rate a chatty page cannot pass, and text that
// stays one short line and cannot pose as log lines or terminal controls of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvanta::core {

inline constexpr double page_console_burst = 40;       // lines at once
inline constexpr double page_console_per_second = 20;  // lines after the burst
inline constexpr std::size_t page_console_chars = 1000;

class PageConsoleGate {
public:
    struct Verdict {
        bool pass = false;
        std::uint64_t dropped = 0;  // with a pass: lines refused since the last one that passed
    };
    // `now_ms` from a monotonic clock; `page_dropped`, lines the page held back itself.
    Verdict admit(std::int64_t now_ms, std::uint64_t page_dropped = 0);

private:
    double m_tokens = page_console_burst;
    std::int64_t m_at = 0;
    bool m_started = false;
    std::uint64_t m_dropped = 0;
};

// Line breaks and other control characters shown as escapes, clamped to page_console_chars.
std::string page_console_text(std::string_view text);

}  // namespace corvanta::core
