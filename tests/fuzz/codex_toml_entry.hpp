// One input for the editor of Codex's TOML configuration, shared by the libFuzzer target and the
// unit test that replays seeds and their mutations. A fault aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/integrations/codex_toml.hpp"

namespace corvanta::fuzz {

// Whether a file ends in a line break or not is the one byte the edits may change.
inline std::string without_final_break(std::string text) {
    if (text.ends_with('\n'))
        text.pop_back();
    if (text.ends_with('\r'))
        text.pop_back();
    return text;
}

inline int codex_toml_one(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string file = "/fuzz/config.toml";
    const std::string exe = "/opt/Corvanta \"x\"/corvanta\\\xC3\xA9";
    const core::Json status = core::codex_own_status_of(file, exe, text);
    const auto installed = core::codex_own_installed(text, exe, file);
    const auto removed = core::codex_own_removed(text, file);
    if (status.contains("error")) {
        // A text that does not parse is never rewritten, and every command says why in the same words.
        if (installed || removed || installed.error() != status["error"] || removed.error() != installed.error())
            std::abort();
        return 0;
    }
    // A text that parses is refused only when `mcp_servers` is not a table, and then has nothing of ours.
    if (!removed)
        std::abort();
    if (!installed) {
        if (!installed.error().ends_with(" is not a table, so Corvanta will not rewrite it.") || removed->has_value())
            std::abort();
        return 0;
    }
    if (core::codex_own_status_of(file, exe, *installed)["current"] != true)
        std::abort();
    const auto again = core::codex_own_installed(*installed, exe, file);
    if (!again || *again != *installed)
        std::abort();
    // Taking ours out after the install leaves what taking it out of the text as it was leaves.
    const auto cleaned = core::codex_own_removed(*installed, file);
    if (!cleaned || !cleaned->has_value() || core::codex_own_status_of(file, exe, **cleaned)["installed"] != false)
        std::abort();
    if (without_final_break(**cleaned) != without_final_break(removed->value_or(text)))
        std::abort();
    const auto twice = core::codex_own_removed(**cleaned, file);
    if (!twice || twice->has_value())
        std::abort();
    return 0;
}

}  // namespace corvanta::fuzz
