// Statuses rank the players; lengths and positions arrive in microseconds and leave in milliseconds.
#include "core/media/player_state.hpp"

#include <charconv>
#include <set>

#include "core/media/helper_lines.hpp"

namespace corvanta::core {

namespace {

// Any status but these two, an empty or unknown one included, ranks with "Stopped".
int status_rank(std::string_view status) {
    if (status == "Playing")
        return 2;
    if (status == "Paused")
        return 1;
    return 0;
}

// An absent value becomes null rather than a missing key, so the state's set of members stays the
// same.
template <typename T>
Json or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Microseconds to whole milliseconds; a negative value (players send -1 for unknown) is unknown.
Json milliseconds_of(const std::optional<std::int64_t>& microseconds) {
    if (!microseconds || *microseconds < 0)
        return nullptr;
    // The division drops the remainder: 2500999 becomes 2500.
    return *microseconds / 1000;
}

}  // namespace

// The result points into `players`, so it holds only while that vector lives unchanged; an empty
// vector gives null.
const MprisPlayer* mpris_player_choose(const std::vector<MprisPlayer>& players) {
    const MprisPlayer* chosen = nullptr;
    for (const MprisPlayer& player : players) {
        if (!chosen) {
            chosen = &player;
            continue;
        }
        const int rank = status_rank(player.status);
        const int chosen_rank = status_rank(chosen->status);
        // Rank is compared before `touched`: a playing player touched at 3 beats a paused one
        // touched at 9. On a full tie the earlier player stays.
        if (rank > chosen_rank || (rank == chosen_rank && player.touched > chosen->touched))
            chosen = &player;
    }
    return chosen;
}

Json media_state_of(const MprisPlayer* chosen) {
    // `media_state_reply` turns a null state into its "nothing is playing" reply.
    if (!chosen)
        return nullptr;
    std::string_view player = chosen->bus_name;
    // "org.mpris.MediaPlayer2.abc" becomes "abc"; a name without the prefix is kept whole.
    if (player.starts_with(mpris_name_prefix))
        player.remove_prefix(mpris_name_prefix.size());
    Json state = Json::object();
    state["available"] = true;
    state["player"] = player;
    state["status"] = chosen->status;
    state["title"] = or_null(chosen->title);
    state["artist"] = or_null(chosen->artist);
    state["album"] = or_null(chosen->album);
    state["positionMs"] = milliseconds_of(chosen->position_us);
    state["durationMs"] = milliseconds_of(chosen->length_us);
    return state;
}

MediaInput media_input_classify(std::string_view line) {
    const MediaLine sorted = media_line_classify(line);
    // `object` points into `sorted`. Both alternatives are looked at because `media_quit_line`
    // carries no id and is therefore sorted as a state, not as an answer.
    const Json* object = nullptr;
    if (const auto* answer = std::get_if<MediaAnswerLine>(&sorted))
        object = &answer->answer;
    else if (const auto* state = std::get_if<MediaStateLine>(&sorted); state && state->state.is_object())
        object = &state->state;
    if (!object)
        return MediaNoRequest{};
    auto name = object->find("name");
    const std::string name_text = name != object->end() && name->is_string() ? name->get<std::string>() : "";
    // Tested before the id, so a "quit" that carries one still ends the helper instead of becoming
    // a request.
    if (name_text == "quit")
        return MediaQuit{};
    const auto* answer = std::get_if<MediaAnswerLine>(&sorted);
    // Without an id there is nothing an answer could be matched to.
    if (!answer)
        return MediaNoRequest{};
    auto value = object->find("value");
    // A missing `value` does not refuse the request; it is passed on as null.
    return MediaRequest{answer->id, name_text, value != object->end() ? *value : Json(nullptr)};
}

// Words are matched exactly, case included. The views returned point at string literals, so they
// outlive the call.
std::optional<std::string_view> mpris_method_of(std::string_view name) {
    if (name == "play")
        return "Play";
    if (name == "pause")
        return "Pause";
    if (name == "toggle")
        return "PlayPause";
    if (name == "next")
        return "Next";
    if (name == "previous")
        return "Previous";
    if (name == "stop")
        return "Stop";
    return std::nullopt;
}

std::string media_unknown_command_text(std::string_view name) {
    return "there is no media command named " + std::string(name);
}

// The request's id is repeated because `media_line_classify` recognises an answer by it.
Json media_answer_ok(std::uint64_t id) {
    Json answer = Json::object();
    answer["id"] = id;
    answer["ok"] = true;
    return answer;
}

Json media_answer_error(std::uint64_t id, std::string_view error) {
    Json answer = Json::object();
    answer["id"] = id;
    answer["ok"] = false;
    answer["error"] = error;
    return answer;
}

std::optional<int> proc_stat_parent(std::string_view stat) {
    // The last ")" ends the command name even when the name holds one: "7 (a) b) S 1 7" leaves " S
    // 1 7", whose parent is 1.
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string_view::npos)
        return std::nullopt;
    // ") S 1234 ...": the state, then the parent.
    std::string_view rest = stat.substr(name_end + 1);
    const std::size_t state = rest.find_first_not_of(' ');
    if (state == std::string_view::npos)
        return std::nullopt;
    // Skips the state, which is a single character.
    rest.remove_prefix(state + 1);
    const std::size_t parent = rest.find_first_not_of(' ');
    if (parent == std::string_view::npos)
        return std::nullopt;
    rest.remove_prefix(parent);
    int value = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // Digits are read up to the first other character, and a number too large for `int` is an
    // error. A parent of 0 is accepted, as a process at the top has no parent.
    if (error != std::errc() || end == rest.data() || value < 0)
        return std::nullopt;
    return value;
}

bool process_within(int pid, int ancestor, const std::function<std::optional<int>(int)>& parent_of) {
    std::set<int> seen;
    while (pid > 0) {
        // Compared before the stop at pid 1, so an ancestor of 1 can match. With parents 50, 20,
        // 1, asking for 20 from 50 succeeds on the second pass, and asking for 30 fails at 1.
        if (pid == ancestor)
            return true;
        // A pid met twice means the parents form a loop, which would otherwise be climbed forever.
        if (pid == 1 || !seen.insert(pid).second)
            return false;
        auto parent = parent_of(pid);
        if (!parent)
            return false;
        pid = *parent;
    }
    // Reached when the starting pid or a parent is 0 or negative, even if `ancestor` is the same
    // number.
    return false;
}

}  // namespace corvanta::core
