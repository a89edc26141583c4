// The lines between the dashboard and its media helper: what the dashboard writes, how it sorts
// what the helper prints, and the replies `media_service` gives in place of the helper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/json.hpp"

namespace corvanta::core {

// Where the helper lies below the resources folder.
inline constexpr std::string_view media_helper_folder = "media";
inline constexpr std::string_view media_helper_name = "corvanta-media-helper";

// The longest line either side reads, without its line end; a longer one is dropped whole.
inline constexpr std::size_t media_line_limit = 1024 * 1024;

inline constexpr std::string_view media_no_session_text = "no media session on this machine";
inline constexpr std::string_view media_nothing_playing_text = "nothing is playing";
inline constexpr std::string_view media_missing_text = "this build has no media helper";
inline constexpr std::string_view media_silent_text = "the media helper is silent";
inline constexpr std::string_view media_not_running_text = "the media helper is not running";
inline constexpr std::string_view media_not_listening_text = "the media helper stopped listening";
inline constexpr std::string_view media_no_answer_text = "the media helper did not answer";

// "the media helper would not start: {reason}"
std::string media_start_failure_text(std::string_view reason);

// {"name":"quit"} and its line feed: 16 bytes.
inline constexpr std::string_view media_quit_line = "{\"name\":\"quit\"}\n";

// {"id":id,"name":name,"value":value} compact, with its line feed.
std::string media_request_line(std::uint64_t id, std::string_view name, const Json& value);

// An `id` member that is a non-negative integer, the only kind that names a request.
std::optional<std::uint64_t> media_line_id(const Json& line);

struct MediaAnswerLine {
    std::uint64_t id;
    Json answer;  // the whole object, its `id` included
};
struct MediaStateLine {
    Json state;
};
struct MediaIgnoredLine {};
using MediaLine = std::variant<MediaIgnoredLine, MediaAnswerLine, MediaStateLine>;

// One line from the helper, already without its line end and known to be UTF-8: an object with a
// request id answers that request; any other JSON value is the new state; anything else is ignored.
MediaLine media_line_classify(std::string_view line);

// What "state" answers: the last state as it is, or `available` false with "nothing is playing".
Json media_state_reply(const Json& last_state);
// What "state" answers while the helper cannot be started.
Json media_no_session_reply();
// {"ok":false,"error":error}
Json media_failure_reply(std::string_view error);

}  // namespace corvanta::core
