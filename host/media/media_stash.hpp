// `media_stash`: pasted bytes become a file of their own in the store folder, which sheds what
// is more than a week old on every call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/base/json.hpp"

namespace corvanta::host {

struct StashStore {
    std::filesystem::path folder;          // the "pasted" folder; made 0700 on first use
    std::function<std::int64_t()> now_ms;  // milliseconds since 1970 UTC
};

// The "pasted" folder of the application-data folder, on the wall clock.
StashStore stash_store_default();

// A MediaReply. Files are made 0600 under a name nobody holds: a second stash of the same name
// in the same millisecond gets "-2", "-3"… before the extension.
core::Json media_stash(const StashStore& store, std::string_view name, std::string_view data);

}  // namespace corvanta::host
