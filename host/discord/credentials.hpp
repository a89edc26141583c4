// The Discord credential on disk: "discord-tokens.dat" in the application-data folder, sealed for
// this user under the "discord-mute" purpose, replaced atomically. Nothing is kept in memory here.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/base/result.hpp"
#include "core/discord/tokens.hpp"

namespace corvanta::host {

std::filesystem::path discord_tokens_path();

// The empty credential for a file that is missing, unreadable, will not unseal (one WARN) or is
// malformed. Blocking.
core::DiscordTokens discord_tokens_load(const std::filesystem::path& path);

// A file there that will not unseal is moved aside first, never written over. Blocking.
core::Result<void> discord_tokens_save(const std::filesystem::path& path, const core::DiscordTokens& tokens);

// Outcome ignored. Blocking.
void discord_tokens_delete(const std::filesystem::path& path);

std::uint64_t unix_secs_now();

inline constexpr const char* k_discord_no_storage =
    "This machine has no secure storage, so the Discord token cannot be kept. Muting will work until Corvanta closes.";

}  // namespace corvanta::host
