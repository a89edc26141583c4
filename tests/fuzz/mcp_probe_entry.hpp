// One input for the readers of what configured MCP servers and catalogue copies send: the
// catalogue parse, the answer matching of the stdio check, the HTTP payload and the kept error
// stream, shared by the libFuzzer target and the unit test that replays seeds and their
// mutations. A fault aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/utf8.hpp"
#include "core/integrations/mcp_catalog.hpp"
#include "core/integrations/mcp_probe.hpp"
#include "core/integrations/mcp_probe_http.hpp"
#include "core/integrations/mcp_probe_stdio.hpp"

namespace corvanta::fuzz {

inline int mcp_probe_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto entries = core::mcp_catalog_parse(bytes))
        for (const auto& entry : entries.value())
            if (!entry.is_object() || !entry["id"].is_string() || entry["id"].get<std::string>().empty() ||
                !entry["entry"].is_object())
                std::abort();
    if (auto answer = core::mcp_answer_match(bytes, 1)) {
        if (!answer->is_object() || (*answer)["id"] != 1)
            std::abort();
        core::ProbeOutcome outcome;
        core::probe_server_info_take(outcome, *answer);
        (void)core::mcp_tool_names(*answer);
        if (answer->contains("error"))
            (void)core::jsonrpc_error_text((*answer)["error"]);
    }
    if (core::mcp_http_payload(bytes).size() > bytes.size())
        std::abort();
    std::string captured;
    core::probe_stderr_append(captured, bytes);
    core::probe_stderr_append(captured, bytes.substr(0, bytes.size() / 2));
    if (captured.size() > core::probe_stderr_limit || !core::utf8_valid(captured))
        std::abort();
    const std::string excerpt = core::probe_excerpt(bytes);
    if (excerpt.size() > bytes.size() || !bytes.starts_with(excerpt))
        std::abort();
    (void)core::mcp_vars_expand(bytes, {{"K", "v"}}, nullptr);
    return 0;
}

}  // namespace corvanta::fuzz
