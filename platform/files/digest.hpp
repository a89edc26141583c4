// The SHA-256 of a file's content, read in pieces.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace corvanta::platform {

using Sha256 = std::array<std::uint8_t, 32>;

// Nothing when the file cannot be opened or read to its end. Links at the path are followed.
std::optional<Sha256> file_sha256(const std::filesystem::path& path);

}  // namespace corvanta::platform
