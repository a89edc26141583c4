// One agent output line for the chat frame reader, shared by the libFuzzer target and the unit
// test that replays seeds and their mutations. A fault aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/utf8.hpp"
#include "core/chat/frame_parse.hpp"

namespace corvanta::fuzz {

inline int chat_frame_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto frame = core::chat_frame_parse(line);
    if (!frame)
        return 0;
    // Every frame is sent to the page: it must write out as UTF-8 JSON, `kind` first, and read back
    // to the same text.
    const std::string text = core::chat_frame_json(*frame).dump();
    if (!core::utf8_valid(text))
        std::abort();
    const auto again = core::Json::parse(text, nullptr, false);
    if (again.is_discarded() || !again.is_object() || again.begin().key() != "kind" ||
        again["kind"] != core::chat_frame_kind(*frame) || again.dump() != text)
        std::abort();
    if (const auto* ask = std::get_if<core::ChatAsk>(&*frame))
        for (const auto& choice : ask->choices)
            if (core::permission_choice_offered(ask->choices, choice.payload) == nullptr)
                std::abort();
    return 0;
}

}  // namespace corvanta::fuzz
