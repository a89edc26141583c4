/*
 * Checks that an update manifest was signed with the expected key and that the version it offers
 * is higher than the current one. Verification decodes a base64 key and signature and tests the
 * Ed25519 signature over the bytes exactly as given, so they must match the serialisation that was
 * signed. Versions are split into text views and compared number by number, then by pre-release.
 * The public functions share no state and do not call one another, so the caller decides the order
 * of the checks.
 */
#include "core/updates/manifest.hpp"

#include <sodium.h>

#include <optional>
#include <vector>

#include "core/base/ascii.hpp"

namespace corvanta::core {

namespace {

// Each length is the offset plus the raw Ed25519 size: 10 + 32 for the key, 10 + 64 for the
// signature. The exact length checks keep the reads past the offsets within the decoded bytes.
constexpr std::size_t k_key_bytes = 42;
constexpr std::size_t k_signature_bytes = 74;
constexpr std::size_t k_key_offset = 10;
constexpr std::size_t k_signature_offset = 10;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// libsodium reads a byte above 0x7F as a letter where char is signed, so the alphabet is checked
// first; the library then judges the padding and the bits left over.
std::optional<std::string> base64_strict(std::string_view text) {
    for (char c : text)
        if (!ascii_alnum(c) && c != '+' && c != '/' && c != '=')
            return std::nullopt;
    // Four characters carry three bytes, with three to spare: 56 characters get room for 45 bytes
    // and a key fills 42.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Given `end`, libsodium can stop early without failing, so comparing it with the end of the
    // text is what refuses trailing characters.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

std::optional<std::string_view> signature_line(std::string_view text) {
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, feed));
        text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
        if (line.empty() || line.starts_with("untrusted comment:"))
            continue;
        return line;
    }
    return std::nullopt;
}

std::vector<std::string_view> split(std::string_view text, char at) {
    std::vector<std::string_view> parts;
    // Empty parts are kept: "1..2" gives three parts, and an empty text gives one empty part.
    while (true) {
        const std::size_t found = text.find(at);
        parts.push_back(text.substr(0, found));
        if (found == std::string_view::npos)
            return parts;
        text.remove_prefix(found + 1);
    }
}

bool all_digits(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Decimal texts compared by value without a width limit; anything else counts as 0.
int number_compare(std::string_view left, std::string_view right) {
    auto normal = [](std::string_view text) {
        if (!all_digits(text))
            return std::string_view("0");
        while (text.size() > 1 && text.front() == '0')
            text.remove_prefix(1);
        return text;
    };
    left = normal(left);
    right = normal(right);
    // Without leading zeros the longer number is the larger, and at equal length byte order is
    // numeric order. "010" becomes "10" and beats "9" by length, with no integer to overflow.
    if (left.size() != right.size())
        return left.size() < right.size() ? -1 : 1;
    return left.compare(right) < 0 ? -1 : (left == right ? 0 : 1);
}

// The parts are views, so the text passed to version_read must outlive the result.
struct Version {
    std::vector<std::string_view> release;
    std::optional<std::vector<std::string_view>> pre;
};

Version version_read(std::string_view text) {
    // The build suffix goes first, so a dash inside it does not start a pre-release.
    // "1.2.0-rc.1+7" becomes release 1, 2, 0 and pre-release rc, 1.
    const std::size_t plus = text.find('+');
    if (plus != std::string_view::npos)
        text = text.substr(0, plus);
    Version version;
    const std::size_t dash = text.find('-');
    version.release = split(text.substr(0, dash), '.');
    if (dash != std::string_view::npos)
        version.pre = split(text.substr(dash + 1), '.');
    return version;
}

int identifier_compare(std::string_view left, std::string_view right) {
    const bool left_number = all_digits(left), right_number = all_digits(right);
    if (left_number && right_number)
        return number_compare(left, right);
    // A numeric identifier ranks below a textual one, so "rc.1" comes before "rc.beta".
    if (left_number != right_number)
        return left_number ? -1 : 1;
    const int order = left.compare(right);
    return order < 0 ? -1 : (order == 0 ? 0 : 1);
}

int version_compare(std::string_view left_text, std::string_view right_text) {
    const Version left = version_read(left_text), right = version_read(right_text);
    const std::size_t positions = std::max(left.release.size(), right.release.size());
    for (std::size_t i = 0; i < positions; ++i) {
        // A missing position counts as 0, which makes "1.2" equal to "1.2.0".
        const std::string_view a = i < left.release.size() ? left.release[i] : "0";
        const std::string_view b = i < right.release.size() ? right.release[i] : "0";
        if (const int order = number_compare(a, b); order != 0)
            return order;
    }
    // With equal releases, the one that has a pre-release is older: "1.2.0-rc.1" comes before
    // "1.2.0".
    if (!left.pre || !right.pre)
        return left.pre == right.pre ? 0 : (left.pre ? -1 : 1);
    const auto& a = *left.pre;
    const auto& b = *right.pre;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (const int order = identifier_compare(a[i], b[i]); order != 0)
            return order;
    // When the shared identifiers are equal, the longer list is newer: "rc" comes before "rc.1".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

std::string manifest_signed_bytes(const Json& signed_part) {
    // Compact output with non-ASCII text unescaped; invalid UTF-8 is replaced, where the default
    // handler would throw.
    return signed_part.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<void> manifest_signature_verify(std::string_view signed_bytes, std::string_view signature_text,
                                       std::string_view key_text) {
    // A repeated call returns 1, so only a negative result is a failure.
    if (sodium_init() < 0)
        return fail("the update signature cannot be checked on this machine");
    const auto key = base64_strict(trimmed(key_text));
    if (!key)
        return fail("the update signing key in this build is not valid");
    if (key->size() != k_key_bytes)
        return fail("the update signing key in this build is the wrong length");
    const auto* public_key = reinterpret_cast<const unsigned char*>(key->data() + k_key_offset);
    // The key is judged before the signature is read, so a bad key gets its own message and not
    // that of a failed signature.
    if (!crypto_core_ed25519_is_valid_point(public_key))
        return fail("the update signing key in this build is not an Ed25519 key");
    const auto line = signature_line(signature_text);
    if (!line)
        return fail("the update manifest carries no signature");
    const auto signature = base64_strict(*line);
    if (!signature)
        return fail("the update signature is not valid base64");
    if (signature->size() != k_signature_bytes)
        return fail("the update signature is the wrong length");
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data() + k_signature_offset),
                                    reinterpret_cast<const unsigned char*>(signed_bytes.data()), signed_bytes.size(),
                                    public_key) != 0)
        return fail("the update manifest is not signed by this build's key");
    return {};
}

bool version_is_newer(std::string_view offered, std::string_view current) {
    // Equal versions are not newer, nor is one that differs only in its build suffix, such as
    // "1.2.0+5" against "1.2.0".
    return version_compare(offered, current) > 0;
}

bool version_names_file(std::string_view version) {
    if (version.empty() || version.size() > 64)
        return false;
    // Path separators, colons and spaces are refused; whether the text reads as a version is not
    // checked.
    for (char c : version)
        if (!ascii_alnum(c) && c != '.' && c != '+' && c != '-')
            return false;
    return true;
}

// `digest` must point to 32 readable bytes; each gives two lower-case digits, high half first, so
// 0xAF becomes "af".
std::string sha256_hex(const unsigned char* digest) {
    static constexpr char k_hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (std::size_t i = 0; i < 32; ++i) {
        text += k_hex[digest[i] >> 4];
        text += k_hex[digest[i] & 0xF];
    }
    return text;
}

// Inserts the version as it stands; version_names_file is the check for its characters and length.
std::string update_package_name(std::string_view version) {
    return "Corvanta-Setup-" + std::string(version) + ".zip";
}

}  // namespace corvanta::core
