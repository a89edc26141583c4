// The output store's locking: a batch is stored whole under the faces lock, so a reader sees all
// of it or none.
#include "host/studio/output.hpp"

namespace corvanta::host {

// Takes in batches of output lines and hands out summaries, single faces and clears, with one
// mutex around every use of the faces. Place and role come from the session's view; a view that is
// no object, or a field that is no string, leaves the place empty and the role unset. An empty
// batch returns before the counter moves.
std::optional<core::Json> StudioOutputStore::batch_store(const core::Json& view, std::vector<core::StudioLine> lines,
                                                         std::int64_t now) {
    std::string place;
    std::optional<std::string> role;
    if (view.is_object()) {
        if (const auto found = view.find("place"); found != view.end() && found->is_string())
            place = found->get<std::string>();
        if (const auto found = view.find("role"); found != view.end() && found->is_string())
            role = found->get<std::string>();
    }
    if (lines.empty())
        return std::nullopt;
    // fetch_add returns the old count, so the first batch is stamped 1.
    const std::uint64_t stamp = m_writes.fetch_add(1) + 1;
    std::lock_guard guard(m_faces_lock);
    return m_faces.batch_store(place, role, std::move(lines), now, stamp);
}

core::Json StudioOutputStore::faces() const {
    std::lock_guard guard(m_faces_lock);
    return m_faces.summaries();
}

core::Json StudioOutputStore::face(std::string_view key, std::optional<std::uint64_t> lines) const {
    std::lock_guard guard(m_faces_lock);
    return m_faces.face_json(key, lines);
}

bool StudioOutputStore::clear(std::string_view key) {
    std::lock_guard guard(m_faces_lock);
    return m_faces.clear(key);
}

}  // namespace corvanta::host
