// The known places' lock is held only for the table itself, never while saving or sending, so
// the saved array and the event's payload are two snapshots of their own.
#include "host/studio/places.hpp"

namespace corvanta::host {

// Loads the table from the setting, lets session snapshots teach it, and writes it back when
// learning or forgetting changed it. Events go out through the send callback, which may be empty;
// saving does not depend on it. Each function takes the table's lock itself, so a caller must not
// hold it already.
void studio_places_load(KnownPlaces& known, const SettingsStore& settings) {
    const auto setting = settings.get_key("studioPlaces");
    core::StudioPlaces places = core::studio_places_from_setting(setting ? &*setting : nullptr);
    std::lock_guard guard(known.lock);
    known.places = std::move(places);
}

core::Json studio_places_json(const KnownPlaces& known) {
    std::lock_guard guard(known.lock);
    return core::studio_places_json(known.places);
}

void studio_places_record(KnownPlaces& known, SettingsStore& settings, const EventSend& send,
                          const core::Json& sessions, std::int64_t now) {
    bool changed = false;
    {
        // The inner scope ends the lock before studio_places_json below takes it again: the mutex
        // is not recursive, so calling that with the lock held could deadlock.
        std::lock_guard guard(known.lock);
        changed = core::studio_places_learn(known.places, sessions, now);
    }
    if (changed) {
        settings.put_key("studioPlaces", studio_places_json(known));
        if (send)
            send("studio:places", studio_places_json(known));
    }
    if (send)
        send("studio:sessions", sessions);
}

bool studio_place_forget(KnownPlaces& known, SettingsStore& settings, std::string_view name) {
    bool removed = false;
    {
        std::lock_guard guard(known.lock);
        removed = core::studio_place_forget(known.places, name);
    }
    if (removed)
        settings.put_key("studioPlaces", studio_places_json(known));
    return removed;
}

std::optional<core::StudioPlace> studio_place_find(const KnownPlaces& known, std::string_view name) {
    std::lock_guard guard(known.lock);
    const auto found = known.places.find(core::place_key(name));
    if (found == known.places.end())
        return std::nullopt;
    // The copy is made before the guard lets go, so the caller's place does not change with the
    // table.
    return found->second;
}

}  // namespace corvanta::host
