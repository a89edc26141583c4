// Each window's console lines at their own level, with the window's label, within the gate's rate.
#include "app/page_console.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "core/log/page_console.hpp"
#include "host/log/log.hpp"

namespace corvanta::app {

namespace {

core::LogLevel level_of(platform::PageConsoleLine::Level level) {
    switch (level) {
    case platform::PageConsoleLine::Level::Debug: return core::LogLevel::Debug;
    case platform::PageConsoleLine::Level::Info: return core::LogLevel::Info;
    case platform::PageConsoleLine::Level::Warn: return core::LogLevel::Warn;
    case platform::PageConsoleLine::Level::Error: return core::LogLevel::Error;
    }
    // Reached only by a value outside the enumeration, which is logged as an error rather than
    // lost.
    return core::LogLevel::Error;
}

}  // namespace

std::function<void(platform::PageConsoleLine)> page_console_hook() {
    // Checked once, when the hook is made; a later change of the log's level does not add or
    // remove the hook.
    if (!host::log_enabled(k_page_console_target, core::LogLevel::Debug))
        return {};
    // Called on the event loop only.
    auto gates = std::make_shared<std::map<std::string, core::PageConsoleGate>>();
    // Copies of the returned function share one map through the pointer, so a window keeps a
    // single gate however often the function is copied.
    return [gates](platform::PageConsoleLine line) {
        // The steady clock keeps the gate's timing free of changes to the wall clock.
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
        // The first line from a window creates its gate. A negative count is raised to 0 before
        // the cast, as -1 would otherwise become 18446744073709551615.
        const core::PageConsoleGate::Verdict verdict =
            (*gates)[line.window].admit(now, static_cast<std::uint64_t>(std::max(0, line.dropped)));
        if (!verdict.pass)
            return;
        // The count of left-out lines is written just before the next line that passes, so the gap
        // shows where it happened.
        if (verdict.dropped > 0)
            host::log_warn(k_page_console_target, "{}: {} console lines left out to keep the log readable",
                           line.window, verdict.dropped);
        host::log_at(level_of(line.level), k_page_console_target, "{}: {}", line.window,
                     core::page_console_text(line.text));
    };
}

}  // namespace corvanta::app
