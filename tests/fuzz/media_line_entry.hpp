// One input for the two readers of media helper lines, the dashboard's and the helper's own,
// shared by the libFuzzer target and the unit test that replays seeds and their mutations. A
// fault aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "core/mcp/framing.hpp"
#include "core/media/helper_lines.hpp"
#include "core/media/player_state.hpp"

namespace corvanta::fuzz {

inline constexpr std::size_t media_fuzz_line_limit = 96;

inline void media_line_check(std::string_view line) {
    const core::MediaLine sorted = core::media_line_classify(line);
    const core::MediaInput input = core::media_input_classify(line);
    const auto* answer = std::get_if<core::MediaAnswerLine>(&sorted);
    if (answer && (!answer->answer.is_object() || core::media_line_id(answer->answer) != answer->id))
        std::abort();
    // The helper answers exactly the lines the dashboard would take for answers.
    if (const auto* request = std::get_if<core::MediaRequest>(&input); request && (!answer || answer->id != request->id))
        std::abort();
    if (std::holds_alternative<core::MediaIgnoredLine>(sorted) && !std::holds_alternative<core::MediaNoRequest>(input))
        std::abort();
    // Whatever a caller names, the request goes out as one line that reads back as that request.
    const std::string written = core::media_request_line(7, line, nullptr);
    if (written.empty() || written.back() != '\n' || written.find('\n') != written.size() - 1)
        std::abort();
    const auto back = core::media_line_classify(std::string_view(written).substr(0, written.size() - 1));
    const auto* again = std::get_if<core::MediaAnswerLine>(&back);
    if (!again || again->id != 7)
        std::abort();
}

inline int media_line_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    core::McpLineSplitter lines(media_fuzz_line_limit);
    auto found = lines.feed(bytes);
    if (auto last = lines.finish())
        found.push_back(*last);
    for (const auto& line : found) {
        if (line.too_long) {
            if (!line.text.empty())
                std::abort();
            continue;
        }
        if (line.text.size() > media_fuzz_line_limit || line.text.find('\n') != std::string::npos)
            std::abort();
        media_line_check(line.text);
    }
    media_line_check(bytes);
    return 0;
}

}  // namespace corvanta::fuzz
