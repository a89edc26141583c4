// The known Studio places of the run: loaded from the settings at start-up, taught by the link's
// edit sessions, saved back to the setting "studioPlaces" when they change.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/base/json.hpp"
#include "core/studio/places.hpp"
#include "host/settings/settings_store.hpp"

namespace corvanta::host {

struct KnownPlaces {
    mutable std::mutex lock;
    core::StudioPlaces places;  // under `lock`
};

using EventSend = std::function<void(std::string_view event, const core::Json& payload)>;

// The table of the setting as the settings hold it now.
void studio_places_load(KnownPlaces& known, const SettingsStore& settings);

core::Json studio_places_json(const KnownPlaces& known);

// The link's on-sessions callback: learns the snapshot's places; when that changed the table,
// saves it and sends "studio:places"; then always sends "studio:sessions" with the snapshot.
void studio_places_record(KnownPlaces& known, SettingsStore& settings, const EventSend& send,
                          const core::Json& sessions, std::int64_t now);

// Removes the place of `name`'s key and, when there was one, saves the table.
bool studio_place_forget(KnownPlaces& known, SettingsStore& settings, std::string_view name);

std::optional<core::StudioPlace> studio_place_find(const KnownPlaces& known, std::string_view name);

}  // namespace corvanta::host
