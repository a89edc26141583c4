// The signed update manifest: the bytes its signature covers, the signature check against the
// build's key, and the order of versions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

// Where the manifest lives under the update base address (the base is used as it is).
inline constexpr std::string_view update_manifest_path = "/v1/update/latest.json";
inline constexpr std::size_t update_manifest_limit = 1024 * 1024;
inline constexpr std::uint64_t update_package_limit = 1024ull * 1024 * 1024;

// The `signed` member as compact JSON in arrival order, non-ASCII left as UTF-8: exactly what the
// maker signs.
std::string manifest_signed_bytes(const Json& signed_part);

// Nothing when `signature_text` (minisign's text) is a plain Ed25519 signature of `signed_bytes`
// under `key_text` (a minisign public key in base64); else the reason.
Result<void> manifest_signature_verify(std::string_view signed_bytes, std::string_view signature_text,
                                       std::string_view key_text);

// Semantic-version precedence: a pre-release sorts below its release, "+build" is ignored, and
// missing numeric positions count as 0 (0.8 is 0.8.0).
bool version_is_newer(std::string_view offered, std::string_view current);

// The offered version names a file, so it keeps to [0-9A-Za-z.+-]{1,64}.
bool version_names_file(std::string_view version);

// 64 lower-case hexadecimal characters.
std::string sha256_hex(const unsigned char* digest);

// "Corvanta-Setup-{version}.zip".
std::string update_package_name(std::string_view version);

}  // namespace corvanta::core
