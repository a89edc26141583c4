// The Studio token: kept across runs in "studio-token", rewritten only when the file differs.
#include "host/studio/token.hpp"

#include <array>
#include <cstdint>

#include "core/base/token.hpp"
#include "host/log/log.hpp"
#include "platform/base/random.hpp"
#include "platform/files/files.hpp"

namespace corvanta::host {

namespace {

// Gives the token for this run: the stored one if it is accepted, else random bytes written as
// lower-case hex. The file is read a second time before writing, and a match skips the write. A
// failed write is logged and the token is returned all the same.
std::string token_new() {
    std::array<std::uint8_t, core::token_bytes> bytes{};
    platform::random_fill(bytes);
    return core::hex_lower(bytes);
}

std::optional<std::string> token_stored(const std::filesystem::path& path) {
    const std::optional<std::string> text = platform::read_file(path);
    return text ? core::stored_token_accept(*text) : std::nullopt;
}

}  // namespace

std::string studio_token_load(const std::filesystem::path& path) {
    std::string token = token_stored(path).value_or(std::string());
    if (token.empty())
        token = token_new();

    if (token_stored(path) == token)
        return token;
    auto stored = platform::create_private_dirs(path.parent_path());
    // Needs its folder first; mode 0600 gives access to the file's owner alone.
    if (stored)
        stored = platform::write_atomic(path, token, 0600);
    if (!stored)
        log_error("Corvanta::integrations", "could not store the studio token");
    return token;
}

}  // namespace corvanta::host
