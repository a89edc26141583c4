// The capture PNG codec and the JPEG preview on real bytes: what a capture writes reads back
// whole, every other kind is refused with the reader's answer, lying headers and streams are
// stopped before they cost memory, and the preview is a baseline 4:2:0 JPEG at quality 80.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/capture/png.hpp"
#include "platform/capture/preview.hpp"
#include "tests/fuzz/capture_png_entry.hpp"
#include "tests/integration/platform/png_craft.hpp"

using namespace corvanta;

namespace {
namespace capture_codec_test {

// Both answers are matched word for word. The test of broken bytes also uses them to check that
// neither is given there.
constexpr const char* k_only_rgba = "only the 8-bit RGBA captures this writes can be compared";
constexpr const char* k_too_large = "that png is too large to read";

// A picture whose every pixel differs from its neighbours, alpha 255 as a capture has it.
std::vector<std::uint8_t> pattern(int width, int height) {
    std::vector<std::uint8_t> rgba;
    // The cast comes first so that the whole product is computed as size_t and not as int.
    rgba.reserve(static_cast<std::size_t>(width) * height * 4);
    // Rows run from the top, four bytes a pixel. The casts keep the low eight bits: at x = 40, y =
    // 0 the first byte is 280, stored as 24.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(y * 3),
                                     static_cast<std::uint8_t>(x ^ y), 255});
    return rgba;
}

std::string encoded(int width, int height) {
    core::Result<std::string> png = platform::capture_png_encode(pattern(width, height), width, height);
    // An ASSERT can't be used in a function that returns a value, so a failed encoding is recorded
    // here and the caller goes on with an empty string.
    EXPECT_TRUE(png) << png.error();
    return png ? *png : std::string();
}

// Without the cast, a byte of 0x80 or more could come out negative where char is signed, and 0xFF
// would never compare equal. A position past the end throws, which fails the test.
unsigned byte_at(const std::string& bytes, std::size_t at) { return static_cast<unsigned char>(bytes.at(at)); }

// The segment after the first marker FF `code`, from its length field on.
std::string segment(const std::string& jpeg, unsigned code) {
    // Starts at 2, behind the two-byte start marker, and needs four bytes at each stop: marker and
    // length. An empty result means that the segment was not found.
    for (std::size_t at = 2; at + 4 <= jpeg.size();) {
        if (byte_at(jpeg, at) != 0xFF)
            return {};
        // The big-endian length counts its own two bytes but not the marker. A segment of length
        // 16 at position 2 is therefore followed by the next marker at 2 + 2 + 16 = 20. The
        // returned text begins with the length field, so callers find the content from index 2 on.
        const std::size_t length = byte_at(jpeg, at + 2) * 256 + byte_at(jpeg, at + 3);
        if (byte_at(jpeg, at + 1) == code)
            return jpeg.substr(at + 2, length);
        // Compressed picture data follows the start-of-scan segment and has no length fields to
        // step over, so the walk ends here.
        if (byte_at(jpeg, at + 1) == 0xDA)
            return {};
        at += 2 + length;
    }
    return {};
}

TEST(CapturePng, ACaptureIsEightBitRgbaAndReadsBackWhole) {
    const std::string png = encoded(64, 48);
    // The signature (8 bytes) and the whole IHDR chunk (4 length, 4 type, 13 data, 4 checksum)
    // make 33 bytes. That puts the type at 12, the width at 16, the height at 20 and the bit depth
    // at 24.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(byte_at(png, 24), 8u);   // bit depth
    EXPECT_EQ(byte_at(png, 25), 6u);   // RGBA
    EXPECT_EQ(byte_at(png, 28), 0u);   // not interlaced

    core::Result<platform::DecodedPicture> back = platform::capture_png_decode(png);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->width, 64);
    EXPECT_EQ(back->height, 48);
    EXPECT_EQ(back->rgba, pattern(64, 48));
}

TEST(CapturePng, AnInterlacedPictureStillReadsWithinItsAllowance) {
    // Its passes hold more bytes than the rows of a plain file, which the reader's buffer grows for.
    const std::string pixel("\x01\x02\x03\xFF", 4);
    // Each row of each pass has its own filter byte. At 1200 rows the seven passes have 150 + 150
    // + 150 + 300 + 300 + 600 + 600 = 2250 rows, so the data is 1050 bytes longer than the
    // 7,201,200 of a plain file.
    const std::string png = test::png_file(test::png_ihdr(1500, 1200, 8, 6, true),
                                           test::zlib_stored(test::png_interlaced_rows(1500, 1200, pixel)));
    core::Result<platform::DecodedPicture> read = platform::capture_png_decode(png);
    ASSERT_TRUE(read) << read.error();
    // Has to be an ASSERT: the loop below reads four bytes at a time and relies on this size.
    ASSERT_EQ(read->rgba.size(), 1500u * 1200 * 4);
    for (std::size_t at = 0; at < read->rgba.size(); at += 4)
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(read->rgba.data() + at), 4), pixel) << at / 4;
}

TEST(CapturePng, EncodingRefusesBytesThatAreNotThePicture) {
    // An 8 × 8 picture needs 256 bytes; this has 255.
    const std::vector<std::uint8_t> short_by_one(8 * 8 * 4 - 1, 0);
    core::Result<std::string> png = platform::capture_png_encode(short_by_one, 8, 8);
    ASSERT_FALSE(png);
    EXPECT_TRUE(png.error().starts_with("could not start the png: ")) << png.error();
}

TEST(CapturePng, OtherKindsOfPictureAreRefused) {
    // The second argument of png_rows is the row length in bytes for four pixels: 32 for four
    // 16-bit channels, 4 for grey, 8 with alpha, 12 for RGB. Those files are complete, so only
    // their kind can be the reason for refusal. The last case breaks both rules and expects the
    // size answer, which fixes that size is judged before kind.
    const struct {
        const char* what;
        std::string bytes;
        std::string answer;
    } cases[] = {
        {"16-bit RGBA", test::png_file(test::png_ihdr(4, 4, 16, 6), test::zlib_stored(test::png_rows(4, 32, 1))),
         k_only_rgba},
        {"grey", test::png_file(test::png_ihdr(4, 4, 8, 0), test::zlib_stored(test::png_rows(4, 4, 1))), k_only_rgba},
        {"grey with alpha", test::png_file(test::png_ihdr(4, 4, 8, 4), test::zlib_stored(test::png_rows(4, 8, 1))),
         k_only_rgba},
        {"RGB", test::png_file(test::png_ihdr(4, 4, 8, 2), test::zlib_stored(test::png_rows(4, 12, 1))), k_only_rgba},
        {"Apple's variant", "\x89PNG\r\n\x1A\n" + test::png_chunk("CgBI", std::string(4, '\0')) +
                                test::png_ihdr(4, 4, 8, 6), k_only_rgba},
        {"9000 wide", test::png_file(test::png_ihdr(9000, 8, 8, 6), ""), k_too_large},
        {"9000 high", test::png_file(test::png_ihdr(8, 9000, 8, 6), ""), k_too_large},
        {"16-bit and huge", test::png_file(test::png_ihdr(0xFFFFFFFF, 0xFFFFFFFF, 16, 0), ""), k_too_large},
    };
    for (const auto& entry : cases) {
        core::Result<platform::DecodedPicture> read = platform::capture_png_decode(entry.bytes);
        ASSERT_FALSE(read) << entry.what;
        EXPECT_EQ(read.error(), entry.answer) << entry.what;
    }
}

TEST(CapturePng, BrokenBytesGetTheReadersOwnAnswer) {
    const std::string png = encoded(40, 30);
    core::Result<platform::JpegPreview> preview = platform::capture_preview_jpeg(png);
    ASSERT_TRUE(preview) << preview.error();
    // The first 20 bytes end after the width, before the height. The last 12 are the closing
    // chunk, which has no data: length, type and checksum of four bytes each.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a JPEG", preview->jpeg},
        {"nothing", ""},
        {"the signature alone", png.substr(0, 8)},
        {"cut inside the header", png.substr(0, 20)},
        {"cut inside the pixels", png.substr(0, png.size() / 2)},
        {"no end", png.substr(0, png.size() - 12)},
        // At the largest side the header is accepted and the reader finds no pixels.
        {"8192 wide without pixels", test::png_file(test::png_ihdr(8192, 8192, 8, 6), "")},
    };
    for (const auto& entry : cases) {
        core::Result<platform::DecodedPicture> read = platform::capture_png_decode(entry.bytes);
        ASSERT_FALSE(read) << entry.what;
        // The wording is the reader's and is left open; what counts is that there is one and that
        // it is neither of the two fixed refusals.
        EXPECT_FALSE(read.error().empty()) << entry.what;
        EXPECT_NE(read.error(), k_only_rgba) << entry.what;
        EXPECT_NE(read.error(), k_too_large) << entry.what;
    }
}

TEST(CapturePng, ClaimsBeyondWhatThePictureNeedsFailInsteadOfTakingMemory) {
    // A chunk announcing two gigabytes in a file of a few hundred bytes.
    std::string lying = "\x89PNG\r\n\x1A\n" + test::png_ihdr(8, 8, 8, 6);
    // A PNG chunk may be up to 0x7FFFFFFF bytes long, so this length is legal in itself and can't
    // be turned down as malformed.
    test::put_u32(lying, 0x7FFFFFF0);
    lying += "IDAT";
    lying += std::string(100, '\0');
    // A small file whose compressed pixels inflate to 50 MB for a 100 × 100 picture.
    const std::string bomb =
        test::png_file(test::png_ihdr(100, 100, 8, 6), test::zlib_repeating(50 * 1024 * 1024 / 258));
    // Shows that the claim is out of proportion: under 400 KB of file for about 50 MB of pixels,
    // where the picture needs 100 rows of 401 bytes, 40,100 in all. The 258 above is the longest
    // copy a deflate code can express.
    ASSERT_LT(bomb.size(), 400u * 1024);
    const std::string* claims[] = {&lying, &bomb};
    for (const std::string* bytes : claims) {
        core::Result<platform::DecodedPicture> read = platform::capture_png_decode(*bytes);
        ASSERT_FALSE(read);
        // Compared exactly, because damaged data would fail the read too, without showing that the
        // memory limit was what stopped it.
        EXPECT_EQ(read.error(), "outofmem");
    }
    // The same picture stored plainly reads.
    EXPECT_TRUE(platform::capture_png_decode(
        test::png_file(test::png_ihdr(100, 100, 8, 6), test::zlib_stored(test::png_rows(100, 400, 9)))));
}

TEST(CapturePng, ADamagedStreamNeverTurnsOldMemoryIntoPixels) {
    // The reader takes distance code 30, which means nothing, as a copy of what it has not written
    // yet. Freed blocks of the sizes it asks for are left full of 0xAB, for it to be given.
    for (std::size_t size : {4096, 4128, 4160, 4224, 8192, 8256, 16384}) {
        // Declared inside the loop, so all eight blocks of a size are freed together at the end of
        // each round, still full of 0xAB, before the reader asks for memory.
        std::vector<std::unique_ptr<char[]>> blocks;
        for (int i = 0; i < 8; ++i) {
            blocks.emplace_back(new char[size]);
            std::memset(blocks.back().get(), 0xAB, size);
        }
    }
    // The explicit length 1 matters: built from the literal alone, the view would end at the zero
    // byte and be empty.
    const std::string png =
        test::png_file(test::png_ihdr(32, 32, 8, 6), test::zlib_fixed(std::string_view("\0", 1), 16, 30));
    core::Result<platform::DecodedPicture> read = platform::capture_png_decode(png);
    // The read is expected to succeed despite the meaningless code. The proof lies in the pixels:
    // all 32 × 32 × 4 = 4096 bytes have to be 0, and an 0xAB among them would be memory from a
    // freed block.
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->rgba, std::vector<std::uint8_t>(32 * 32 * 4, 0));
}

TEST(CapturePng, MutatedCapturesNeverFaultAndAnswerInPlainText) {
    const std::string png = encoded(24, 16);
    // A fixed seed gives the same 3000 inputs on every run, so a failing round can be repeated.
    std::mt19937 random(30);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = png;
        // One to four edits; two may hit the same place, and a new value may equal the old one.
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int edit = 0; edit < edits; ++edit)
            bytes[random() % bytes.size()] = static_cast<char>(random());
        // Every fifth round is also cut short, to anything from no bytes up to one less than the
        // whole.
        if (round % 5 == 0)
            bytes.resize(random() % bytes.size());
        // Nothing is asserted in this loop: each input is handed to the fuzzing entry point, which
        // it shares with the code under tests/fuzz.
        fuzz::capture_png_one(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
}

TEST(CapturePreview, IsABaseline420JpegAtQuality80OfTheScaledSize) {
    const std::string png = encoded(1920, 1080);
    core::Result<platform::JpegPreview> preview = platform::capture_preview_jpeg(png);
    ASSERT_TRUE(preview) << preview.error();
    // The width comes down to 1568 and the height follows in proportion: 1080 × 1568 / 1920 = 882
    // exactly.
    EXPECT_EQ(preview->width, 1568);
    EXPECT_EQ(preview->height, 882);
    const std::string& jpeg = preview->jpeg;
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
    // The segment text starts with its length field, hence index 2. The explicit 5 keeps the
    // closing zero byte in the expected text.
    EXPECT_EQ(segment(jpeg, 0xE0).substr(2, 5), std::string("JFIF\0", 5));
    EXPECT_TRUE(segment(jpeg, 0xC2).empty()) << "progressive";

    // SOF0: precision 8, height, width, three components; Y sampled 2 × 2, Cb and Cr 1 × 1.
    const std::string frame = segment(jpeg, 0xC0);
    // 2 for the length, 1 precision, 2 height, 2 width, 1 component count and 3 bytes for each of
    // three components make 17. Each component is id, sampling, table number, so the sampling
    // bytes stand at 9, 12 and 15.
    ASSERT_EQ(frame.size(), 17u);
    EXPECT_EQ(byte_at(frame, 2), 8u);
    EXPECT_EQ(byte_at(frame, 3) * 256 + byte_at(frame, 4), 882u);
    EXPECT_EQ(byte_at(frame, 5) * 256 + byte_at(frame, 6), 1568u);
    EXPECT_EQ(byte_at(frame, 7), 3u);
    EXPECT_EQ(byte_at(frame, 9), 0x22u);
    EXPECT_EQ(byte_at(frame, 12), 0x11u);
    EXPECT_EQ(byte_at(frame, 15), 0x11u);

    // The standard tables scaled for quality 80 (factor 40%): luminance DC 16 → 6, its last 99 → 40,
    // chrominance DC 17 → 7.
    const std::string tables = segment(jpeg, 0xDB);
    // A table is one id byte and 64 values. Both have to be in this one segment, since segment()
    // returns the first match only. The first table's values run from 3 to 66, the second's id is
    // at 67 and its values start at 68. Scaling rounds as (value × 40 + 50) / 100, cut to a whole
    // number: 16 gives 6.9, so 6.
    ASSERT_GE(tables.size(), 2u + 65 * 2);
    EXPECT_EQ(byte_at(tables, 2), 0u);
    EXPECT_EQ(byte_at(tables, 3), 6u);
    EXPECT_EQ(byte_at(tables, 66), 40u);
    EXPECT_EQ(byte_at(tables, 67), 1u);
    EXPECT_EQ(byte_at(tables, 68), 7u);
}

TEST(CapturePreview, FromThePixelsItIsThePreviewOfThePngTheyMake) {
    const std::vector<std::uint8_t> pixels = pattern(1700, 900);
    core::Result<platform::JpegPreview> from_pixels = platform::capture_preview_jpeg(pixels, 1700, 900);
    core::Result<platform::JpegPreview> from_png = platform::capture_preview_jpeg(encoded(1700, 900));
    ASSERT_TRUE(from_pixels) << from_pixels.error();
    ASSERT_TRUE(from_png) << from_png.error();
    EXPECT_EQ(from_pixels->width, 1568);
    // 900 × 1568 / 1700 is 830.1, which becomes 830.
    EXPECT_EQ(from_pixels->height, 830);
    // PNG loses nothing, so both ways start from equal pixels and have to end in the same bytes; a
    // difference would mean that they scale or encode differently.
    EXPECT_EQ(from_pixels->jpeg, from_png->jpeg);

    core::Result<platform::JpegPreview> short_by_one = platform::capture_preview_jpeg(
        std::span<const std::uint8_t>(pixels).first(pixels.size() - 1), 1700, 900);
    ASSERT_FALSE(short_by_one);
    EXPECT_TRUE(short_by_one.error().starts_with("could not encode the preview: ")) << short_by_one.error();
}

TEST(CapturePreview, SmallCapturesKeepTheirSizeAndBadOnesSayWhy) {
    // 1568 is the very width that larger captures are brought down to, so this is the edge at
    // which scaling must not start yet.
    core::Result<platform::JpegPreview> kept = platform::capture_preview_jpeg(encoded(1568, 1000));
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(kept->width, 1568);
    EXPECT_EQ(kept->height, 1000);

    core::Result<platform::JpegPreview> grey = platform::capture_preview_jpeg(
        test::png_file(test::png_ihdr(4, 4, 8, 0), test::zlib_stored(test::png_rows(4, 4, 1))));
    ASSERT_FALSE(grey);
    // The decoder's answer is passed on unchanged behind a prefix that says which step failed.
    EXPECT_EQ(grey.error(), std::string("could not read the capture back: ") + k_only_rgba);
}

}  // namespace capture_codec_test
}  // namespace
