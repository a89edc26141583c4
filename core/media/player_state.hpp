// The media helper's own rules: which MPRIS player it speaks for, the state line it prints for
// that player, what a line on its input asks, and whose players it leaves out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::core {

// Every MPRIS player owns a bus name below this prefix.
inline constexpr std::string_view mpris_name_prefix = "org.mpris.MediaPlayer2.";

struct MprisPlayer {
    std::string bus_name;  // org.mpris.MediaPlayer2.<player>
    std::string status;    // PlaybackStatus: "Playing", "Paused" or "Stopped"
    std::optional<std::string> title;
    std::optional<std::string> artist;  // the xesam:artist list joined with ", "
    std::optional<std::string> album;
    std::optional<std::int64_t> position_us;
    std::optional<std::int64_t> length_us;
    std::uint64_t touched = 0;  // larger for the player whose properties changed last
};

// A playing player before a paused one before any other; among equals, the one that changed last.
const MprisPlayer* mpris_player_choose(const std::vector<MprisPlayer>& players);

// {"available":true,"player","status","title","artist","album","positionMs","durationMs"} for the
// chosen player, unknown members null; null when there is none.
Json media_state_of(const MprisPlayer* chosen);

struct MediaRequest {
    std::uint64_t id;
    std::string name;
    Json value;
};
struct MediaQuit {};
struct MediaNoRequest {};
using MediaInput = std::variant<MediaNoRequest, MediaRequest, MediaQuit>;

// One input line without its line end: an object named "quit" ends the helper; an object with a
// request id is a request (a `name` that is not text counts as the empty text); anything else is
// not answered.
MediaInput media_input_classify(std::string_view line);

// The Player method a request name calls: play, pause, toggle, next, previous, stop.
std::optional<std::string_view> mpris_method_of(std::string_view name);

// "there is no media command named {name}"
std::string media_unknown_command_text(std::string_view name);

// {"id":id,"ok":true}, and the same with "ok":false and its "error".
Json media_answer_ok(std::uint64_t id);
Json media_answer_error(std::uint64_t id, std::string_view error);

// The parent pid in the text of /proc/PID/stat; the command name in it may hold spaces and ")".
std::optional<int> proc_stat_parent(std::string_view stat);

// Whether `pid` is `ancestor` or below it, climbing with `parent_of` (nothing when unknown) until
// pid 1 or a loop.
bool process_within(int pid, int ancestor, const std::function<std::optional<int>(int)>& parent_of);

}  // namespace corvanta::core
