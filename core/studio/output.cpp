// The output intake and the faces' limits. Counts of errors and warnings outlive trimming, so a
// face can say how many errors a long session had after the lines themselves are gone.
#include "core/studio/output.hpp"

#include <algorithm>
#include <limits>

#include "core/base/json_number.hpp"
#include "core/studio/places.hpp"

namespace corvanta::core {

namespace {

// Cuts on a UTF-8 character boundary: while the first dropped byte is a continuation byte, the cut
// moves back. A three-byte character starting at byte 8191 is therefore dropped whole. The
// ellipsis comes on top of the limit, so a cut message can reach 8195 bytes.
std::string message_cut(std::string text) {
    if (text.size() <= studio_message_bytes)
        return text;
    std::size_t end = studio_message_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    text += "\u2026";
    return text;
}

// An unknown kind becomes "out". That includes "meta", so a sender can't pass its own line off as
// one the host made.
std::string kind_read(const Json& element) {
    const auto found = element.find("k");
    if (found != element.end() && found->is_string()) {
        const auto& kind = found->get_ref<const std::string&>();
        if (kind == "out" || kind == "info" || kind == "warn" || kind == "err")
            return kind;
    }
    return "out";
}

}  // namespace

Json studio_line_json(const StudioLine& line) {
    Json json{{"t", line.time}, {"k", line.kind}, {"m", line.message}};
    if (line.role)
        json["p"] = *line.role;
    return json;
}

std::vector<StudioLine> studio_log_ingest(const Json& body, std::int64_t now) {
    std::vector<StudioLine> lines;
    if (!body.is_object())
        return lines;
    if (const std::int64_t dropped = json_int64_at(body, "dropped").value_or(0); dropped > 0) {
        lines.push_back(StudioLine{now, "meta",
                                   std::to_string(dropped) + (dropped == 1 ? " line" : " lines") +
                                       " lost while Corvanta was unreachable",
                                   std::nullopt});
    }
    const auto elements = body.find("lines");
    if (elements == body.end() || !elements->is_array())
        return lines;
    // Elements skipped below still use up the 500: a batch with 100 non-objects among its first
    // 500 gives at most 400 lines.
    const std::size_t count = std::min(elements->size(), studio_batch_lines);
    for (std::size_t at = 0; at < count; ++at) {
        const Json& element = (*elements)[at];
        if (!element.is_object())
            continue;
        // An object without text still makes a line, with an empty message.
        StudioLine line;
        if (const auto message = element.find("m"); message != element.end() && message->is_string())
            line.message = message_cut(message->get<std::string>());
        line.kind = kind_read(element);
        const std::int64_t time = json_int64_at(element, "t").value_or(0);
        // A missing, zero or negative time takes the time of arrival.
        line.time = time > 0 ? time : now;
        lines.push_back(std::move(line));
    }
    return lines;
}

std::optional<Json> StudioFaces::batch_store(std::string_view place, const std::optional<std::string>& role,
                                             std::vector<StudioLine> lines, std::int64_t now, std::uint64_t stamp) {
    std::string key = place_key(place);
    // Tested before the face is made, so a dropped batch leaves no empty face behind.
    if (key.empty() || lines.empty())
        return std::nullopt;
    // An existing face is reused with its counts, and `since` is set only on creation; the place,
    // `last` and stamp follow each stored batch.
    auto [entry, made] = m_faces.try_emplace(key);
    StudioFace& face = entry->second;
    if (made) {
        face.key = key;
        face.since = now;
    }
    face.place = std::string(place);
    face.last = now;
    face.stamp = stamp;

    Json batch = Json::array();
    std::uint64_t batch_errors = 0;
    for (StudioLine& line : lines) {
        if (role)
            line.role = *role;
        if (line.kind == "err") {
            ++face.errors;
            ++batch_errors;
        } else if (line.kind == "warn") {
            ++face.warnings;
        }
        // The JSON and the byte count must be taken before the line is moved into the face.
        batch.push_back(studio_line_json(line));
        face.bytes += line.message.size();
        face.lines.push_back(std::move(line));
    }
    // The newest line always stays, even if it alone exceeds the byte limit. With 4,990 short
    // lines held and 20 added, the 10 oldest go and `trimmed` grows by 10, while the error and
    // warning counts stay.
    while (face.lines.size() > studio_face_lines || (face.bytes > studio_face_bytes && face.lines.size() > 1)) {
        face.bytes -= std::min<std::uint64_t>(face.bytes, face.lines.front().message.size());
        face.lines.pop_front();
        ++face.trimmed;
    }
    // `errors` here counts this batch only, unlike the running total in the summaries.
    Json payload{{"key", key}, {"place", face.place}, {"lines", std::move(batch)}, {"errors", batch_errors}};

    while (m_faces.size() > studio_faces_kept) {
        // With growing stamps the face just written has the highest one, so it is never the one
        // evicted. `face` may not be used after an erase that could remove it.
        auto oldest = std::min_element(m_faces.begin(), m_faces.end(),
                                       [](const auto& a, const auto& b) { return a.second.stamp < b.second.stamp; });
        m_faces.erase(oldest);
    }
    return payload;
}

// Faces come in key order, not by latest use.
Json StudioFaces::summaries() const {
    Json list = Json::array();
    for (const auto& [key, face] : m_faces) {
        list.push_back(Json{{"key", face.key},
                            {"place", face.place},
                            {"lines", face.lines.size()},
                            {"errors", face.errors},
                            {"warnings", face.warnings},
                            {"since", face.since},
                            {"last", face.last}});
    }
    return list;
}

std::map<std::string, StudioFace>::const_iterator StudioFaces::find(std::string_view key) const {
    // The argument may be a place or a stored key, so its place key is tried first and then the
    // text as given.
    auto found = m_faces.find(place_key(key));
    if (found == m_faces.end())
        found = m_faces.find(std::string(key));
    return found;
}

Json StudioFaces::face_json(std::string_view key, std::optional<std::uint64_t> lines) const {
    const auto found = find(key);
    if (found == m_faces.end())
        return Json();
    const StudioFace& face = found->second;
    const std::size_t asked = lines && *lines >= 1 && *lines <= studio_face_lines ? static_cast<std::size_t>(*lines)
                                                                                 : studio_face_lines;
    const std::size_t given = std::min(asked, face.lines.size());
    Json list = Json::array();
    // Starts `given` lines before the end and keeps oldest first: with 100 held and 30 asked, it
    // returns indexes 70 to 99.
    for (std::size_t at = face.lines.size() - given; at < face.lines.size(); ++at)
        list.push_back(studio_line_json(face.lines[at]));
    return Json{{"key", face.key},
                {"place", face.place},
                {"lines", std::move(list)},
                {"more", given < face.lines.size() || face.trimmed > 0},
                {"total", face.lines.size()},
                {"errors", face.errors},
                {"warnings", face.warnings},
                {"since", face.since},
                {"last", face.last}};
}

bool StudioFaces::clear(std::string_view key) {
    const auto found = find(key);
    if (found == m_faces.end())
        return false;
    // The counts go with the lines, so the next batch for this place starts a new face from zero.
    m_faces.erase(found);
    return true;
}

}  // namespace corvanta::core
