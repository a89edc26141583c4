// Tokens of the hook endpoint.
#include "host/hooks/hook_token.hpp"

#include <sodium.h>

#include <array>

#include "core/base/token.hpp"
#include "core/hooks/hook_report.hpp"
#include "host/log/log.hpp"
#include "platform/base/random.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folders.hpp"

namespace corvanta::host {

std::string hook_token_new() {
    std::array<std::uint8_t, core::token_bytes> bytes{};
    platform::random_fill(bytes);
    return core::hex_lower(bytes);
}

std::filesystem::path hook_token_path() { return platform::app_data_dir() / "claude-hooks.json"; }

void hook_token_save(const std::filesystem::path& path, const std::string& token, std::optional<std::uint16_t> port) {
    // The folder's own failure shows in the write that follows.
    (void)platform::create_private_dirs(path.parent_path());
    // The caller is not told of a failure, so the run goes on with a token that a restart will not
    // find.
    if (!platform::write_atomic(path, core::hook_port_file_text(token, port), 0600))
        log_error("Corvanta::integrations", "could not store the hook token");
}

// The same token and tile always give the same result, so hook_post_handle can recompute it and no
// list of tile tokens is kept.
std::string hook_tile_token(const std::string& token, const std::string& tile) {
    crypto_auth_hmacsha256_state state;
    std::array<std::uint8_t, crypto_auth_hmacsha256_BYTES> mac{};
    // The key is the token's hex text, not the bytes it encodes. The multi-part calls are used
    // because they accept a key of any length.
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(token.data()), token.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(tile.data()), tile.size());
    crypto_auth_hmacsha256_final(&state, mac.data());
    // The state is derived from the key, so it is wiped before the stack is reused.
    sodium_memzero(&state, sizeof state);
    // Cuts the 32-byte MAC to 24 bytes, 48 hex digits.
    return core::hex_lower(std::span<const std::uint8_t>(mac.data(), core::token_bytes));
}

}  // namespace corvanta::host
