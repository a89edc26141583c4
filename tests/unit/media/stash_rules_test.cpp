// The pasted-image store's rules without a disk: names from suggestions, strict base64 within its
// two limits, the stored file's name, its age, and the extension the bytes themselves pick.
#include <gtest/gtest.h>

#include <sodium.h>

#include <string>

#include "core/media/stash_content.hpp"
#include "core/media/stash_data.hpp"
#include "core/media/stash_name.hpp"

using namespace corvanta::core;

namespace {
namespace stash_rules_test {

// Checks the pasted-image store's rules on plain strings, with no file written. A suggested name
// becomes a stem and an extension, and together with a timestamp they make the file name.
// Clipboard text is decoded strictly under one limit on its length and another on the decoded
// bytes. The decoded bytes can then overrule the extension that the name asked for. This helper
// produces padded standard base64, the form the decoder accepts, for the tests at the size limits.
std::string base64(std::string_view bytes) {
    // The length macro counts the terminating NUL as well, so the buffer has room for what the
    // encoder writes.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();  // the terminating NUL
    return text;
}

TEST(StashName, KeepsTheLastComponentsLettersDigitsAndAKnownImageExtension) {
    struct Case {
        const char* suggested;
        const char* stem;
        const char* extension;
    };
    // Both slash and backslash separate components. Dots within the stem and brackets are dropped,
    // so 10.15.22 becomes 101522. An extension that is not a known image one is removed and png
    // takes its place. A stem with nothing left becomes pasted. Outer spaces go and inner ones
    // stay, while a tab, a no-break space and invalid bytes disappear.
    const Case cases[] = {
        {"Screen Shot 2024-05-01 at 10.15.22.PNG", "Screen Shot 2024-05-01 at 101522", "png"},
        {"r\xC3\xA9sum\xC3\xA9 (1).JPEG", "r\xC3\xA9sum\xC3\xA9 1", "jpeg"},
        {"../../evil.exe", "evil", "png"},
        {"..\\..\\win.gif", "win", "gif"},
        {"///", "pasted", "png"},
        {"..", "pasted", "png"},
        {"a/..", "pasted", "png"},
        {"", "pasted", "png"},
        {".png", "png", "png"},
        {"shot.png/.", "shot", "png"},
        {"clip.mp4", "clip", "png"},
        {"logo.SVG", "logo", "svg"},
        {"anim.webp", "anim", "webp"},
        {"photo.avif", "photo", "avif"},
        {"trailing.", "trailing", "png"},
        {"  spaced  name .jpg", "spaced  name", "jpg"},
        {"(((.png", "pasted", "png"},
        {"\xE5\x9B\xBE\xE7\x89\x87\xE2\x91\xA0.png", "\xE5\x9B\xBE\xE7\x89\x87\xE2\x91\xA0", "png"},  // Lo, No
        {"bad\xFF\xFEname.gif", "badname", "gif"},
        {"tab\there\u00A0nbsp.png", "tabherenbsp", "png"},
    };
    for (const Case& c : cases) {
        const StashName name = stash_name_of(c.suggested);
        EXPECT_EQ(name.stem, c.stem) << c.suggested;
        EXPECT_EQ(name.extension, c.extension) << c.suggested;
    }
}

TEST(StashName, ALongStemIsCutAtACharacterWithinTheLimit) {
    std::string suggested;
    for (int i = 0; i < 150; ++i)
        suggested += "\xC3\xA9";  // two bytes each
    const StashName name = stash_name_of(suggested + " x.png");
    // The stem must equal the first stash_stem_limit bytes, made of whole two-byte letters.
    EXPECT_EQ(name.stem, std::string(suggested, 0, stash_stem_limit));
    // The stamp, the attempt number and the extension add 22 bytes here, and the whole name must
    // stay within the 255 bytes that common file systems allow.
    EXPECT_LE(stash_file_name(name, 1734180000123, 999).size(), 255u);
    // The cut falls among the two spaces after the 199 letters, and what remains of them is
    // trimmed, so a cut does not leave a stem ending in a space.
    EXPECT_EQ(stash_name_of(std::string(199, 'a') + "  b.png").stem, std::string(199, 'a'));
}

TEST(StashName, FileNamesCarryTheMillisecondAndASuffixForLaterAttempts) {
    const StashName name{"pasted", "png"};
    // The first attempt carries no number; later ones start at 2.
    EXPECT_EQ(stash_file_name(name, 1734180000123), "pasted-1734180000123.png");
    EXPECT_EQ(stash_file_name(name, 1734180000123, 2), "pasted-1734180000123-2.png");
    EXPECT_EQ(stash_file_name(name, 1734180000123, 3), "pasted-1734180000123-3.png");
}

TEST(StashName, OnlyFilesOlderThanSevenDaysExpire) {
    // A file aged exactly stash_keep_ms is kept and goes one millisecond later. A time in the
    // future gives a negative age, which does not expire.
    const std::int64_t now = 1734180000123;
    EXPECT_TRUE(stash_expired(now - stash_keep_ms - 1, now));
    EXPECT_FALSE(stash_expired(now - stash_keep_ms, now));
    EXPECT_FALSE(stash_expired(now - 6 * 86'400'000, now));
    EXPECT_FALSE(stash_expired(now + 86'400'000, now));  // written "tomorrow": the clock moved
    EXPECT_TRUE(stash_expired(0, now));
}

TEST(StashName, MediaOfAStoredFileKeepsItsKeyOrder) {
    EXPECT_EQ(stash_media("/d/pasted/a-1.png", 3).dump(),
              R"({"path":"/d/pasted/a-1.png","name":"a-1.png","kind":"image","size":3})");
    // The kind follows the extension in the path, and an unknown one gives null while the key
    // stays.
    EXPECT_TRUE(stash_media("/d/pasted/a-1.bin", 3)["kind"].is_null());
}

TEST(StashData, DecodesOnlyStrictPaddedBase64) {
    struct Case {
        std::string data;
        const char* code;  // nullptr: decoded
        std::string bytes;
    };
    // The length must be a multiple of four, with padding at the very end and nowhere else. Line
    // breaks, spaces and the URL variant's - and _ are refused. In AB== the B stands for 000001,
    // whose last four bits belong to no byte, so a second spelling of the same byte is not
    // accepted.
    const Case cases[] = {
        {"AAAA", nullptr, std::string(3, '\0')},
        {"aGk=", nullptr, "hi"},
        {"aGkh", nullptr, "hi!"},
        {"+/+/", nullptr, "\xFB\xFF\xBF"},
        {"", "EEMPTY", ""},
        {"AAA", "EDATA", ""},
        {"aGk", "EDATA", ""},
        {"aGk==", "EDATA", ""},
        {"aGk=aGk=", "EDATA", ""},
        {"AAAA=", "EDATA", ""},
        {"====", "EDATA", ""},
        {"AA AA", "EDATA", ""},
        {"AAAA\n", "EDATA", ""},
        {"AAAA\r\nAAAA", "EDATA", ""},
        {" AAAA", "EDATA", ""},
        {"-_-_", "EDATA", ""},
        {std::string("AA\0A", 4), "EDATA", ""},
        {"AAA\xA9", "EDATA", ""},  // read as a letter by the library itself
        {"AB==", "EDATA", ""},      // bits beyond the last byte are not zero
    };
    for (const Case& c : cases) {
        const StashBytes decoded = stash_decode(c.data);
        if (!c.code) {
            // The message is streamed only when the expectation fails, which is when a failure
            // exists to read from.
            EXPECT_FALSE(decoded.failure) << c.data << ": " << decoded.failure->message;
            EXPECT_EQ(decoded.bytes, c.bytes) << c.data;
            continue;
        }
        ASSERT_TRUE(decoded.failure) << c.data;
        EXPECT_EQ(decoded.failure->code, c.code) << c.data;
    }
    EXPECT_EQ(stash_decode("AAA").failure->message, "that clipboard image could not be read");
    EXPECT_EQ(stash_decode("").failure->message, "there was nothing on the clipboard to save");
}

TEST(StashData, SizeLimitsFallOnTheirExactBoundaries) {
    // The limit is 33554432 bytes, which is 11184810 groups of three and two bytes more. That
    // makes 11184811 groups of four characters, the last one padded, or 44739244 in all.
    const std::string at_limit = base64(std::string(stash_byte_limit, 'x'));
    ASSERT_EQ(at_limit.size(), 44739244u);
    const StashBytes accepted = stash_decode(at_limit);
    EXPECT_FALSE(accepted.failure);
    EXPECT_EQ(accepted.bytes.size(), stash_byte_limit);

    // One byte more fits the same text length without padding, and is refused once decoded.
    const std::string one_over = base64(std::string(stash_byte_limit + 1, 'x'));
    ASSERT_EQ(one_over.size(), 44739244u);
    const StashBytes decoded_over = stash_decode(one_over);
    ASSERT_TRUE(decoded_over.failure);
    EXPECT_EQ(decoded_over.failure->code, "E2BIG");
    // Both figures read 32 MB because the single extra byte is lost in rounding.
    EXPECT_EQ(decoded_over.failure->message,
              "that is 32 MB — too big to paste, where 32 MB is the limit. Save it to a file and drop that in instead");

    // Two more do not reach the decoder: even text that is not base64 gets the length's answer.
    const std::string two_over = base64(std::string(stash_byte_limit + 2, 'x'));
    ASSERT_EQ(two_over.size(), 44739248u);
    // The second text is not base64 at all, so getting E2BIG rather than EDATA shows that the
    // length is checked before the content.
    for (const std::string& text : {two_over, std::string(stash_text_limit + 1, '!')}) {
        const StashBytes refused = stash_decode(text);
        ASSERT_TRUE(refused.failure);
        EXPECT_EQ(refused.failure->code, "E2BIG");
        EXPECT_EQ(refused.failure->message,
                  "that is bigger than the 32 MB a paste can carry. Save it to a file and drop that in instead");
    }
}

TEST(StashContent, KnownSignaturesPickTheStoredExtension) {
    const std::string png = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR";
    const std::string jpeg = "\xFF\xD8\xFF\xE0\0\x10JFIF";
    const std::string gif = "GIF89a\x01\0\x01\0";
    // The explicit length keeps the NULs; without it the string would end at the first one.
    const std::string webp = std::string("RIFF\x24\0\0\0WEBPVP8 ", 16);
    // The literal is split after \x1C because the f of ftyp is a hex digit and would be read as
    // part of the escape.
    const std::string avif = std::string("\0\0\0\x1C" "ftypavif\0\0\0\0avifmif1miaf", 28);
    // The main brand is mif1 here, and avif appears only in the list of compatible brands, which
    // must be enough.
    const std::string avif_compatible = std::string("\0\0\0\x18" "ftypmif1\0\0\0\0avif", 20);
    const std::string heic = std::string("\0\0\0\x18" "ftypheic\0\0\0\0heic", 20);
    // A byte order mark, an XML declaration, a comment and a doctype may stand before the svg
    // element.
    const std::string svg = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- drawn -->\n<!DOCTYPE svg>\n<svg xmlns=\"x\"/>";
    const std::string svg_bare = "<svg>";
    // The element name must end after svg, and the next sample shows that an svg nested in another
    // root does not count.
    const std::string not_svg = "<svgx/>";
    const std::string html = "<html><svg></svg></html>";
    const std::string mp4 = std::string("\0\0\0\x18" "ftypisom\0\0\0\0isom", 20);
    struct Case {
        const std::string* bytes;
        const char* named;
        const char* stored;
    };
    // Recognised bytes win over the name, though jpeg and jpg are both kept for JPEG bytes.
    // Unrecognised bytes leave the name's extension alone, as with heic named avif. The exception
    // is svg, which falls back to png unless the content proves it.
    const Case cases[] = {
        {&jpeg, "png", "jpg"},      {&jpeg, "jpeg", "jpeg"},   {&jpeg, "jpg", "jpg"},    {&png, "svg", "png"},
        {&png, "png", "png"},       {&gif, "png", "gif"},      {&webp, "jpg", "webp"},   {&avif, "png", "avif"},
        {&avif_compatible, "png", "avif"}, {&svg, "png", "svg"}, {&svg_bare, "svg", "svg"}, {&gif, "svg", "gif"},
        {&not_svg, "svg", "png"},   {&html, "svg", "png"},     {&heic, "avif", "avif"},  {&mp4, "png", "png"},
        {&mp4, "gif", "gif"},       {&html, "webp", "webp"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stash_extension(c.named, *c.bytes), c.stored) << c.named << " <- " << *c.bytes;
    // A prolog that never ends, and bytes shorter than any signature, are no kind.
    EXPECT_FALSE(image_signature_extension("<!-- no end <svg>"));
    EXPECT_FALSE(image_signature_extension("\x89PN"));
    // Size and ftyp are there, but no brand follows to tell the format.
    EXPECT_FALSE(image_signature_extension(std::string("\0\0\0\x08" "ftyp", 8)));
}

}  // namespace stash_rules_test
}  // namespace
