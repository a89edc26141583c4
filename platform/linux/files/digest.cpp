// libsodium's SHA-256, fed from a descriptor in blocks large enough for the page cache to stream.
#include "platform/files/digest.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>
#include <vector>

namespace corvanta::platform {

std::optional<Sha256> file_sha256(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<unsigned char> block(1 << 18);
    bool whole = true;
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            whole = false;
            break;
        }
        if (got == 0)
            break;
        crypto_hash_sha256_update(&state, block.data(), static_cast<unsigned long long>(got));
    }
    ::close(fd);
    if (!whole)
        return std::nullopt;
    Sha256 digest{};
    crypto_hash_sha256_final(&state, digest.data());
    return digest;
}

}  // namespace corvanta::platform
