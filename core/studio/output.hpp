// Studio's Output pane as the host keeps it: a batch read from a "log" event, and the faces, one
// per place key, each bounded in lines and bytes, the least recently written evicted past twelve.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"

namespace corvanta::core {

inline constexpr std::size_t studio_batch_lines = 500;
inline constexpr std::size_t studio_message_bytes = 8192;
inline constexpr std::size_t studio_face_lines = 5000;
inline constexpr std::uint64_t studio_face_bytes = 2 * 1024 * 1024;
inline constexpr std::size_t studio_faces_kept = 12;

struct StudioLine {
    std::int64_t time = 0;
    std::string kind = "out";  // out, info, warn, err, or meta for a line the host made
    std::string message;
    std::optional<std::string> role;  // the producing session's role, added when stored
};

// {"t","k","m"} and "p" when the role is known.
Json studio_line_json(const StudioLine& line);

// The lines of a "log" event body: a "meta" line first for lines the plugin reports lost, then
// at most the first 500 elements, each object made a line with its kind, time and text checked.
std::vector<StudioLine> studio_log_ingest(const Json& body, std::int64_t now);

struct StudioFace {
    std::string key;
    std::string place;
    std::deque<StudioLine> lines;
    std::uint64_t bytes = 0;
    std::uint64_t errors = 0;
    std::uint64_t warnings = 0;
    std::uint64_t trimmed = 0;
    std::int64_t since = 0;
    std::int64_t last = 0;
    std::uint64_t stamp = 0;
};

// No lock of its own: its holder guards it.
class StudioFaces {
public:
    // Stores the batch in the face of `place`'s key and answers the "studio:output" payload; a
    // batch without lines, or whose place has no key, is dropped and answers nothing. `stamp`
    // orders faces for eviction and must grow with every call.
    std::optional<Json> batch_store(std::string_view place, const std::optional<std::string>& role,
                                    std::vector<StudioLine> lines, std::int64_t now, std::uint64_t stamp);

    // [{key, place, lines, errors, warnings, since, last}] with the count of lines held.
    Json summaries() const;
    // The newest `lines` (1 to 5,000; anything else is 5,000) of the face found under the key of
    // `key`, else under `key` itself; null when there is none.
    Json face_json(std::string_view key, std::optional<std::uint64_t> lines) const;
    bool clear(std::string_view key);

    const std::map<std::string, StudioFace>& faces() const { return m_faces; }

private:
    std::map<std::string, StudioFace>::const_iterator find(std::string_view key) const;

    std::map<std::string, StudioFace> m_faces;
};

}  // namespace corvanta::core
