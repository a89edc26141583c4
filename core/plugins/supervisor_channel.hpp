// The host's half of the supervisor's HTTP protocol without the transport: the commands it sends,
// how it reads a command's answer and a poll's answer, and when the poll gives up.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

inline constexpr std::string_view supervisor_header = "x-corvanta-plugin-token";

inline constexpr std::string_view plugins_not_running_text = "plugins are not running";
inline constexpr std::string_view supervisor_silent_text = "the plugin supervisor did not answer";
inline constexpr std::string_view supervisor_unreadable_text = "the plugin supervisor said something unreadable";
inline constexpr std::string_view plugin_refused_text = "the plugin refused";

inline constexpr std::chrono::milliseconds poll_interval{250};
inline constexpr unsigned poll_give_up_count = 12;

// The commands, keys in the order the supervisor reads them.
Json dispose_command(std::string_view plugin_id);
Json action_command(std::string_view plugin_id, Json action);
Json mcp_call_command(std::string_view plugin_id, std::uint64_t call_id, std::string_view tool, Json arguments);
Json resume_command(Json request_id, bool ok, Json value);
Json tick_command(std::string_view plugin_id, std::uint64_t index);

// One command's answer: the events it carried, in order, and its outcome ("data", null when
// absent, or the failure text). The events are handled even when the outcome is a failure.
struct SupervisorCommandAnswer {
    std::vector<Json> events;
    Result<Json> outcome = Json(nullptr);
};
SupervisorCommandAnswer command_answer_read(std::string_view body);

// The events of a poll's answer; a failure when the body is not JSON. An answer that is not an
// object, or has no "events" array, delivers nothing and is still a success.
Result<std::vector<Json>> poll_answer_read(std::string_view body);

// Failed polls in a row: only the twelfth has an effect, and one success starts the count again.
class PollFailures {
public:
    // True exactly when this failure is the one that gives up.
    bool failed() { return ++m_count == poll_give_up_count; }
    void succeeded() { m_count = 0; }
    unsigned count() const { return m_count; }

private:
    unsigned m_count = 0;
};

}  // namespace corvanta::core
