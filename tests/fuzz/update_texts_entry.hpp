// One input for the texts an update check and the What's new panel read: the release notes, a
// manifest's signature text and a pair of versions. Shared by the unit test that replays seeds and
// their mutations. A broken rule aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/updates/manifest.hpp"
#include "core/updates/release_notes.hpp"

namespace corvanta::fuzz {

inline int update_texts_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& release : core::release_notes_parse(text)) {
        if (release.version.empty() || release.version.find_first_not_of("0123456789.") != std::string::npos)
            std::abort();
        if (release.lead.empty() && release.entries.empty())
            std::abort();
    }
    // A key that is a valid point, so the signature path is the one exercised.
    static constexpr std::string_view k_key = "RWS616/fboUNiBPpdEhtYYg9JS01QCy8RSrOxKSGn9YiAII/tcAgRb1c";
    if (core::manifest_signature_verify("{}", text, k_key).ok())
        std::abort();

    const std::size_t feed = text.find('\n');
    const std::string_view left = text.substr(0, feed);
    const std::string_view right = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
    if (core::version_is_newer(left, left) || (core::version_is_newer(left, right) && core::version_is_newer(right, left)))
        std::abort();
    if (core::version_names_file(left) && (left.size() > 64 || left.find('/') != std::string_view::npos))
        std::abort();
    return 0;
}

}  // namespace corvanta::fuzz
