// Sealing on Linux: XChaCha20-Poly1305 under a key of this user's in the local data folder. The
// associated data binds a blob to the application and to its purpose.
#include "platform/seal/seal.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/files/files.hpp"
#include "platform/files/folders.hpp"
#include "platform/linux/base/unique_fd.hpp"

namespace corvanta::platform {

namespace {

// Never changes: blobs written by every version must stay readable.
constexpr std::string_view k_entropy_prefix = "Corvanta.seal.v1:";
constexpr std::uint8_t k_blob_version = 1;
constexpr std::string_view k_key_name = "seal.key";
constexpr std::size_t k_key_size = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t k_nonce_size = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t k_tag_size = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t k_blob_overhead = 1 + k_nonce_size + k_tag_size;

struct Key {
    std::array<std::uint8_t, k_key_size> bytes{};
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

enum class KeyState { Loaded, Missing, Refused };

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string seal_entropy(std::string_view purpose) {
    std::string entropy(k_entropy_prefix);
    entropy += purpose;
    return entropy;
}

// The folder must be ours and closed to others' writes, or the key in it could be swapped.
bool folder_private(const std::filesystem::path& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 022) == 0;
}

// A key file that is not exactly ours, private and of the right size is refused and left as it is.
KeyState key_read(const std::filesystem::path& folder, Key& key) {
    const std::filesystem::path path = folder / k_key_name;
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        return errno == ENOENT ? KeyState::Missing : KeyState::Refused;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 0177) != 0 || info.st_size != static_cast<off_t>(k_key_size))
        return KeyState::Refused;
    if (!folder_private(folder))
        return KeyState::Refused;
    std::size_t got = 0;
    while (got < k_key_size) {
        ssize_t read_now = ::read(file.get(), key.bytes.data() + got, k_key_size - got);
        if (read_now < 0 && errno == EINTR)
            continue;
        if (read_now <= 0)
            return KeyState::Refused;
        got += static_cast<std::size_t>(read_now);
    }
    return KeyState::Loaded;
}

// The key is written whole under a temporary name and linked into place, so of two processes
// making it at once one wins and the other reads the winner's.
bool key_make(const std::filesystem::path& folder) {
    if (!create_private_dirs(folder))
        return false;
    Key fresh;
    crypto_aead_xchacha20poly1305_ietf_keygen(fresh.bytes.data());
    const std::string_view bytes(reinterpret_cast<const char*>(fresh.bytes.data()), fresh.bytes.size());
    return write_atomic_new(folder / k_key_name, bytes, 0600).ok();
}

}  // namespace

std::optional<SealedBlob> seal(std::span<const std::uint8_t> plain, std::string_view purpose) {
    if (!sodium_ready())
        return std::nullopt;
    const std::filesystem::path folder = local_data_dir();
    Key key;
    KeyState state = key_read(folder, key);
    if (state == KeyState::Missing && key_make(folder))
        state = key_read(folder, key);
    if (state != KeyState::Loaded)
        return std::nullopt;

    const std::string entropy = seal_entropy(purpose);
    SealedBlob blob(k_blob_overhead + plain.size());
    blob[0] = k_blob_version;
    std::uint8_t* nonce = blob.data() + 1;
    randombytes_buf(nonce, k_nonce_size);
    unsigned long long written = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(
            nonce + k_nonce_size, &written, plain.data(), plain.size(),
            reinterpret_cast<const unsigned char*>(entropy.data()), entropy.size(), nullptr, nonce,
            key.bytes.data()) != 0)
        return std::nullopt;
    blob.resize(1 + k_nonce_size + written);
    return blob;
}

std::optional<std::vector<std::uint8_t>> unseal(std::span<const std::uint8_t> blob, std::string_view purpose) {
    if (!sodium_ready() || blob.size() < k_blob_overhead || blob[0] != k_blob_version)
        return std::nullopt;
    Key key;
    if (key_read(local_data_dir(), key) != KeyState::Loaded)
        return std::nullopt;

    const std::string entropy = seal_entropy(purpose);
    const std::uint8_t* nonce = blob.data() + 1;
    const std::uint8_t* sealed = nonce + k_nonce_size;
    const std::size_t sealed_size = blob.size() - 1 - k_nonce_size;
    std::vector<std::uint8_t> plain(sealed_size - k_tag_size);
    unsigned long long got = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &got, nullptr, sealed, sealed_size,
                                                   reinterpret_cast<const unsigned char*>(entropy.data()),
                                                   entropy.size(), nonce, key.bytes.data()) != 0) {
        sodium_memzero(plain.data(), plain.size());
        return std::nullopt;
    }
    plain.resize(got);
    return plain;
}

bool seal_probe() {
    constexpr std::uint8_t probe[] = {'p', 'r', 'o', 'b', 'e'};
    return seal(probe, k_seal_probe).has_value();
}

}  // namespace corvanta::platform
