// Events to the pages: to every window, to one label, or to the dashboard. Any thread; a send never
// blocks and never fails its caller.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "platform/shell/shell.hpp"

namespace corvanta::app {

class Events {
public:
    // Sends made before the shell exists are dropped.
    void attach(platform::Shell* shell) { m_shell.store(shell); }

    void emit_all(std::string_view event, const core::Json& payload) const;
    void emit_to_window(std::string_view label, std::string_view event, const core::Json& payload) const;
    void emit_main(std::string_view event, const core::Json& payload) const { emit_to_window("main", event, payload); }
    // The send made on the event loop; `sent` then says whether a page of that window listens to
    // the event and so received it. Without a shell, `sent` is false at once.
    void emit_to_window_then(std::string_view label, std::string_view event, const core::Json& payload,
                             std::function<void(bool sent)> sent) const;

private:
    std::atomic<platform::Shell*> m_shell{nullptr};
};

// JSON text for the pages; text that is not valid UTF-8 is replaced, never an exception.
std::string json_text(const core::Json& value);

}  // namespace corvanta::app
