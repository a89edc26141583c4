// Ticking one task's box: the request the runner sends, and the one-byte change to the file's text,
// made only when the task is still where the runner saw it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

inline constexpr std::string_view run_moved_sentence =
    "the file moved underneath that task \u2014 it will be picked up on the next pass";

struct RunTickRequest {
    std::string path;
    std::string key;
    std::uint64_t mark = 0;  // anything but a JSON integer of 0 or more reads as 0
};

// Fails with "that request does not name a task" unless the payload is an object with a path and
// a key that are non-empty text.
Result<RunTickRequest> run_tick_request(const Json& payload);

// The text with the open box at byte `offset` ticked ("x"), the text as it is when that box is
// ticked already, or the sentence saying the box is not there.
Result<std::string> run_box_tick(std::string_view text, std::uint64_t offset);

struct RunTickChange {
    bool already = false;  // ticked by someone else: nothing to write
    std::string text;      // the new text, when not `already`
};

// Finds the task by key in a fresh read of the file and checks its box is still at `mark`.
Result<RunTickChange> run_tick_change(std::string_view text, std::string_view key, std::uint64_t mark);

}  // namespace corvanta::core
