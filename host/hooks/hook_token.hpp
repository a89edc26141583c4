// The hook token: made, kept in "claude-hooks.json" beside the last bound port, and derived per
// terminal so that one tile's agent cannot post for another.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace corvanta::host {

// 24 random bytes as 48 lower-case hex digits.
std::string hook_token_new();

std::filesystem::path hook_token_path();

// Replaces the file atomically, 0600 in a private folder; a failure is logged and otherwise ignored.
void hook_token_save(const std::filesystem::path& path, const std::string& token, std::optional<std::uint16_t> port);

// HMAC-SHA256 keyed by the stored token over the session id: its first 24 bytes in hex.
std::string hook_tile_token(const std::string& token, const std::string& tile);

}  // namespace corvanta::host
