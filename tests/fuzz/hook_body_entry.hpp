// One input for the hook body reader and the port file reader, shared by the libFuzzer target and
// the unit test that replays seeds and their mutations. A fault aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/utf8.hpp"
#include "core/hooks/hook_report.hpp"

namespace corvanta::fuzz {

inline void hook_text_check(const std::optional<std::string>& text, std::size_t limit) {
    if (!text)
        return;
    std::size_t chars = 0;
    for (std::size_t at = 0; at < text->size(); ++chars)
        at += core::utf8_step(*text, at).length;
    if (text->empty() || chars > limit || !core::utf8_valid(*text))
        std::abort();
}

inline int hook_body_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const core::HookEvent event = core::hook_body_read(bytes);
    if (event.kind == core::HookEvent::Kind::Report) {
        const core::HookReport& report = event.report;
        if (report.state != "idle" && report.state != "working" && report.state != "awaiting" && report.state != "done")
            std::abort();
        hook_text_check(report.detail, 40);
        // A note from a clipped text holds no white space at its ends; a tool's name is not clipped.
        if (report.note && !report.note->ends_with(" wants permission")) {
            hook_text_check(report.note, 160);
            if (core::unicode_trim(*report.note).size() != report.note->size())
                std::abort();
        }
        const core::HookStatus status = core::hook_status_next(std::nullopt, report, 7);
        // The page gets this as JSON text: it must always serialise.
        if (core::hook_status_json(status).dump().empty())
            std::abort();
    }
    if (auto file = core::hook_port_file_read(bytes)) {
        if (file->token.size() < 32 || file->port == std::uint16_t{0})
            std::abort();
        if (core::hook_port_file_read(core::hook_port_file_text(file->token, file->port))->port != file->port)
            std::abort();
    }
    return 0;
}

}  // namespace corvanta::fuzz
