// The manifest's signed bytes, the signature check against minisign's layouts, and the order of
// versions.
#include <sodium.h>

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/updates/manifest.hpp"
#include "core/updates/update_state.hpp"

using namespace corvanta::core;

namespace {
namespace manifest_test {

// Checks how an update manifest is turned into signed bytes and verified against a key, how
// versions are ordered and accepted as file names, and how the update state is written as JSON.
// The signature tests make real key pairs with libsodium, wrap them in minisign's text layouts and
// then damage one part at a time. This helper produces the standard padded base64 those layouts
// use; libsodium's encoded length includes a terminating null, which is removed so that it does
// not end up in the text.
std::string base64(const std::string& bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);
    return text;
}

// A key pair in minisign's layouts: "Ed", an 8-byte key id, then the key or the signature.
struct Signer {
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
    Signer() {
        // sodium_init returns 1 when the library is already set up, as for the second signer of a
        // test, so only a negative result is a failure.
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium");
        crypto_sign_keypair(public_key.data(), secret_key.data());
    }
    // The decoded key is 2 + 8 + 32 = 42 bytes.
    std::string key_text() const {
        return base64("Ed12345678" + std::string(public_key.begin(), public_key.end()));
    }
    // The result is 2 + 8 + 64 = 74 raw bytes. The signature starts at offset 10, with R in its
    // first 32 bytes and the scalar S from offset 42 on.
    std::string signature_bytes(const std::string& message) const {
        std::array<unsigned char, crypto_sign_BYTES> signature{};
        crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size(), secret_key.data());
        return "Ed12345678" + std::string(signature.begin(), signature.end());
    }
    // The signature is on the second line, after the untrusted comment; the two lines after it
    // only complete the shape of the file.
    std::string signature_text(const std::string& message) const {
        return "untrusted comment: signature from minisign secret key\n" + base64(signature_bytes(message)) +
               "\ntrusted comment: timestamp:1\nAAAA\n";
    }
};

TEST(ManifestSignedBytes, CompactInArrivalOrderWithUtf8Kept) {
    // The white space between tokens goes, but "a" stays last, where sorted members would put it
    // first. The signature covers bytes, so another order or another way of escaping é would make
    // a good signature fail.
    const Json signed_part = Json::parse(R"({ "version" : "0.7.5", "url": "https://x/é\"\\\n", "a": [1, true] })");
    EXPECT_EQ(manifest_signed_bytes(signed_part),
              "{\"version\":\"0.7.5\",\"url\":\"https://x/\xC3\xA9\\\"\\\\\\n\",\"a\":[1,true]}");
}

TEST(ManifestSignature, VerifiesOnlyThePlainSignatureOfTheExactBytes) {
    const Signer signer;
    const std::string bytes = R"({"version":"0.7.5","url":"https://example.test/p.zip"})";
    EXPECT_TRUE(manifest_signature_verify(bytes, signer.signature_text(bytes), signer.key_text()).ok());
    // Blank lines before the signature line and white space around the key are allowed.
    EXPECT_TRUE(manifest_signature_verify(bytes, "\n  \n" + base64(signer.signature_bytes(bytes)) + "  \n",
                                          "  " + signer.key_text() + "\n")
                    .ok());

    // The same members in another order are equal as JSON but not as bytes.
    const std::string reordered = R"({"url":"https://example.test/p.zip","version":"0.7.5"})";
    // Signs the 64-byte BLAKE2b hash of the message in place of the message. The signature is
    // valid for the hash, so the refusal shows that only a signature over the text itself counts.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> prehash{};
    crypto_generichash(prehash.data(), prehash.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), nullptr, 0);
    const std::string prehashed = signer.signature_text(std::string(prehash.begin(), prehash.end()));
    // This signer writes the same key id, 12345678, so its refusal comes from the key itself and
    // not from a differing id.
    const Signer other;
    // 74 bytes encode to 100 characters ending in one "=", so dropping the last character in the
    // table below removes the padding and makes the base64 invalid.
    const std::string signature = base64(signer.signature_bytes(bytes));
    // 75 and 73 bytes also encode to 100 characters, so the wrong length shows only after
    // decoding.
    const std::string long_line = base64(signer.signature_bytes(bytes) + "x");
    const std::string short_line = base64(signer.signature_bytes(bytes).substr(0, 73));
    struct Case {
        std::string message, signature, key, error;
    };
    const Case cases[] = {
        {reordered, signature, signer.key_text(), "the update manifest is not signed by this build's key"},
        {bytes, prehashed, signer.key_text(), "the update manifest is not signed by this build's key"},
        {bytes, signature, other.key_text(), "the update manifest is not signed by this build's key"},
        {bytes, "", signer.key_text(), "the update manifest carries no signature"},
        {bytes, "untrusted comment: only this\n\n", signer.key_text(), "the update manifest carries no signature"},
        {bytes, "not*base64", signer.key_text(), "the update signature is not valid base64"},
        {bytes, signature.substr(0, signature.size() - 1), signer.key_text(),
         "the update signature is not valid base64"},
        {bytes, short_line, signer.key_text(), "the update signature is the wrong length"},
        {bytes, long_line, signer.key_text(), "the update signature is the wrong length"},
        {bytes, signature, "RWQ*", "the update signing key in this build is not valid"},
        {bytes, signature, base64("Ed12345678short"), "the update signing key in this build is the wrong length"},
        // y = 2 has no x on the curve.
        {bytes, signature, base64("Ed12345678" + std::string(1, '\x02') + std::string(31, '\0')),
         "the update signing key in this build is not an Ed25519 key"},
    };
    for (const auto& item : cases) {
        const auto verified = manifest_signature_verify(item.message, item.signature, item.key);
        // The error is read only after this check, and the expected text in the failure message
        // names the row that was wrongly accepted.
        ASSERT_FALSE(verified.ok()) << item.error;
        EXPECT_EQ(verified.error(), item.error);
    }
}

TEST(ManifestSignature, RefusesASignatureWhoseScalarIsNotReduced) {
    const Signer signer;
    const std::string bytes = "{}";
    std::string raw = signer.signature_bytes(bytes);
    // Adding the group order to S gives the same point equation; RFC 8032 refuses it.
    static constexpr unsigned char k_order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                                  0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                                  0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    // Adds the order to S as little-endian numbers, lowest byte first. For example 0x20 + 0xed =
    // 0x10d stores 0x0d and carries 1. S is below the order and the order is just above 2^252, so
    // the sum fits in the 32 bytes and no carry is left over.
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        // The cast keeps bytes from 0x80 up positive where char is signed; a sign-extended value
        // would spoil the sum and the carry.
        const unsigned sum = static_cast<unsigned char>(raw[42 + i]) + k_order[i] + carry;
        raw[42 + i] = static_cast<char>(sum & 0xFF);
        carry = sum >> 8;
    }
    EXPECT_EQ(manifest_signature_verify(bytes, base64(raw), signer.key_text()).error(),
              "the update manifest is not signed by this build's key");
}

TEST(VersionOrder, FollowsSemanticVersionPrecedence) {
    struct Case {
        const char* offered;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        {"0.7.10", "0.7.9", true},     {"0.7.9", "0.7.10", false},   {"0.8", "0.7.4", true},
        {"0.7.4", "0.7.4", false},     {"0.7.4.0", "0.7.4", false},  {"0.7.4.1", "0.7.4", true},
        {"1.0.0", "1.0.0-rc.1", true}, {"1.0.0-rc.1", "1.0.0", false}, {"1.0.0-rc.10", "1.0.0-rc.9", true},
        {"1.0.0-rc.9", "1.0.0-rc.10", false}, {"1.0.0-rc", "1.0.0-rc.1", false}, {"1.0.0-rc.1", "1.0.0-rc", true},
        {"1.0.0-1", "1.0.0-alpha", false}, {"1.0.0-beta", "1.0.0-alpha", true}, {"1.0.0+build.9", "1.0.0", false},
        {"1.0.0+2", "1.0.0+1", false}, {"99999999999999999999999.0", "18446744073709551615.0", true},
        {"0.07.5", "0.7.4", true},     {"", "0.7.4", false},         {"x.y", "0.0.1", false},
    };
    for (const auto& item : cases)
        EXPECT_EQ(version_is_newer(item.offered, item.current), item.newer) << item.offered << " vs " << item.current;
}

TEST(VersionOrder, VersionThatNamesAFile) {
    EXPECT_TRUE(version_names_file("0.7.5"));
    EXPECT_TRUE(version_names_file("1.0.0-rc.1+build.5"));
    // 64 characters is the longest version accepted; 65 is refused below.
    EXPECT_TRUE(version_names_file(std::string(64, '9')));
    // Path separators, white space, line ends and non-ASCII letters are refused, as is the empty
    // string.
    for (const std::string& bad : std::vector<std::string>{"", "../../x", "0.7.5/", "0.7 5", "0.7.5\n", "é", std::string(65, '9')})
        EXPECT_FALSE(version_names_file(bad)) << bad;
}

TEST(UpdateStatus, MembersInOrderFromTheState) {
    UpdateState state;
    state.current = "0.7.4";
    // While the state holds no version, the member is still present, as null.
    EXPECT_EQ(update_status_json(state).dump(),
              R"({"state":"idle","current":"0.7.4","version":null,"percent":0,"message":""})");
    state.phase = UpdatePhase::Ready;
    state.version = "0.7.5";
    state.percent = 100;
    // The staged path is set, yet the expected JSON below has no member for it.
    state.staged = "/somewhere/Corvanta-Setup-0.7.5.zip";
    EXPECT_EQ(update_status_json(state).dump(),
              R"({"state":"ready","current":"0.7.4","version":"0.7.5","percent":100,"message":""})");
}

}  // namespace manifest_test
}  // namespace
