// One input for the reader of agents' settings files and the hook edits made on what it reads,
// shared by the libFuzzer target and the unit test that replays seeds and their mutations. A fault
// aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/hooks/hook_entries.hpp"
#include "core/integrations/agent_config_text.hpp"

namespace corvanta::fuzz {

inline int agent_settings_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string file = "/fuzz/settings.json";
    auto document = core::agent_config_parse(bytes, file);
    if (!document) {
        if (document.error().empty())
            std::abort();
        return 0;
    }
    if (!document->is_object())
        std::abort();
    // What was read is written back as the same document.
    auto text = core::agent_config_text(*document);
    if (!text || !text->ends_with("}\n"))
        std::abort();
    auto again = core::agent_config_parse(*text, file);
    if (!again || *again != *document)
        std::abort();

    const core::Json status = core::hooks_status_of(file, 34995, *document);
    auto installed = core::hooks_install_edit(*document, 34995, file);
    auto removed = core::hooks_uninstall_edit(*document, file);
    if (status.contains("error") != !installed || installed.ok() != removed.ok())
        std::abort();
    if (!installed)
        return 0;
    // After an install the status is current, and taking ours out again leaves none and keeps the rest.
    if (core::hooks_status_of(file, 34995, *installed)["current"] != true)
        std::abort();
    auto cleaned = core::hooks_uninstall_edit(*installed, file);
    if (!cleaned || !cleaned->has_value() || core::hooks_status_of(file, 34995, **cleaned)["installed"] != false)
        std::abort();
    for (const auto& [key, value] : document->items())
        if (key != "hooks" && ((**cleaned).find(key) == (**cleaned).end() || (**cleaned)[key] != value))
            std::abort();
    return 0;
}

}  // namespace corvanta::fuzz
