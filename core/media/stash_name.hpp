// The pasted-image store's naming: the stem and extension kept from a suggested name, the stored
// file's name, and the age at which a stored file goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/json.hpp"

namespace corvanta::core {

inline constexpr std::string_view stash_folder_name = "pasted";
inline constexpr std::int64_t stash_keep_ms = 604'800'000;
// Bytes of stem at most: with the time, a same-millisecond suffix and the extension, the name
// stays well within the 255 bytes a file name may have.
inline constexpr std::size_t stash_stem_limit = 200;

struct StashName {
    std::string stem;       // letters, digits, space, "-" and "_"; "pasted" when nothing is left
    std::string extension;  // png, jpg, jpeg, gif, webp, avif or svg; "png" for anything else
};

// Only the last component of the suggestion counts ("/" and "\" both separate), so no name
// reaches outside the store.
StashName stash_name_of(std::string_view suggested);

// "{stem}-{ms}.{extension}"; a later attempt in the same millisecond adds "-{attempt}" before
// the extension.
std::string stash_file_name(const StashName& name, std::int64_t ms, unsigned attempt = 1);

// Written more than seven days before `now_ms`; a file from the future is kept.
bool stash_expired(std::int64_t written_ms, std::int64_t now_ms);

// The stored file as a reply describes it: path, name, kind (null for no media kind), size.
Json stash_media(std::string_view path, std::uint64_t size);

}  // namespace corvanta::core
