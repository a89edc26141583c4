// One input for the pack manifest reader, shared by the libFuzzer target and the unit test that
// replays seeds and their mutations. A fault aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/customize/compose.hpp"
#include "core/customize/keymap.hpp"
#include "core/customize/manifest_check.hpp"

namespace corvanta::fuzz {

inline int customize_manifest_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto manifest = core::customize_manifest_parse(bytes, "fuzz");
    if (!manifest) {
        if (manifest.error().empty())
            std::abort();
    } else {
        // A manifest that passed is one the composer and the signature take without question.
        core::CustomizePack pack{.id = "fuzz", .dir = "/fuzz", .manifest = *manifest};
        const core::Json state = core::customize_compose({pack}, core::Json{{"theme", "fuzz"}}, "/user");
        if (state["packs"][0]["error"] != nullptr || core::customize_packs_signature({pack}).empty())
            std::abort();
    }
    // A chord the normaliser gives is its own canonical form.
    if (auto chord = core::accelerator_normalise(bytes); chord && core::accelerator_normalise(*chord) != chord)
        std::abort();
    return 0;
}

}  // namespace corvanta::fuzz
