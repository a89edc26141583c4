// Sealing of stored secrets: bytes bound to this user and to one purpose, so that a blob of one
// use never unseals as another and a copied blob is useless elsewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace corvanta::platform {

using SealedBlob = std::vector<std::uint8_t>;

// The purposes in use.
inline constexpr std::string_view k_seal_probe = "probe";
inline constexpr std::string_view k_seal_plugins = "plugins";
inline constexpr std::string_view k_seal_discord_mute = "discord-mute";
inline constexpr std::string_view k_seal_mcp = "mcp";

// Any thread. Nothing when sealing is not possible here; a failure carries no detail.
std::optional<SealedBlob> seal(std::span<const std::uint8_t> plain, std::string_view purpose);

// Any thread. Nothing for a blob of another purpose, user or key, or damaged bytes.
std::optional<std::vector<std::uint8_t>> unseal(std::span<const std::uint8_t> blob, std::string_view purpose);

// Whether sealing works on this machine: seals "probe" and throws the blob away.
bool seal_probe();

}  // namespace corvanta::platform
