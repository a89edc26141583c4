// Event sends through the window shell.
#include "app/events.hpp"

#include "core/base/event_name.hpp"

namespace corvanta::app {

std::string json_text(const core::Json& value) {
    return value.dump(-1, ' ', false, core::Json::error_handler_t::replace);
}

void Events::emit_all(std::string_view event, const core::Json& payload) const {
    platform::Shell* shell = m_shell.load();
    if (!shell || !core::event_name_valid(event))
        return;
    shell->emit_all(std::string(event), json_text(payload));
}

void Events::emit_to_window_then(std::string_view label, std::string_view event, const core::Json& payload,
                                 std::function<void(bool sent)> sent) const {
    platform::Shell* shell = m_shell.load();
    if (!shell || !core::event_name_valid(event)) {
        sent(false);
        return;
    }
    shell->post([shell, label = std::string(label), event = std::string(event), text = json_text(payload),
                 sent = std::move(sent)] {
        if (!shell->window_listens(label, event)) {
            sent(false);
            return;
        }
        shell->emit_to_window(label, event, text);
        sent(true);
    });
}

void Events::emit_to_window(std::string_view label, std::string_view event, const core::Json& payload) const {
    platform::Shell* shell = m_shell.load();
    if (!shell || !core::event_name_valid(event))
        return;
    shell->emit_to_window(std::string(label), std::string(event), json_text(payload));
}

}  // namespace corvanta::app
