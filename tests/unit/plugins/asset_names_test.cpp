// The rules for what a plugin may put on screen: file names inside its folder, the media types,
// written bytes and their labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/plugins/asset_names.hpp"

using namespace corvanta::core;

namespace {
namespace asset_names_test {

// Checks the text rules for plugin media: which names and types are accepted, how written base64
// is decoded and limited, and how labels and handles look. Names go from the whole path to single
// components and then to the extension, which picks the media type; written data brings its type
// along and is checked against the same set of types. The helper refusal gives the error sentence,
// or a marker that no sentence equals, so an accepted name fails its row visibly. Everything works
// on strings, without opening a file.
std::string refusal(std::string_view name) {
    auto checked = asset_name_check(name);
    return checked ? "<accepted>" : checked.error();
}

TEST(AssetNames, NamesAreRefusedByTheFirstOffendingComponent) {
    // The two endings separate names that point outside the folder or start at a root, a drive or
    // a dot from names whose spelling is not allowed.
    const std::string inside = "\" must be inside the plugin's folder";
    const std::string plain = "\" is not a plain file name";
    struct Case {
        std::string name;
        // The components are judged first, then the depth, then the extension. "C:d.png" is
        // refused for its drive letter, while "ab:c.webm" in the next test passes because two
        // letters stand before the colon. A name without an extension is reported as ".", and
        // ".png" is such a name, since its only dot comes first.
        std::string message;
    } cases[] = {
        {"", "assets: a file name is required"},
        {"./d.png", "assets: \"./d.png" + inside},
        {"../d.png", "assets: \"../d.png" + inside},
        {"a/../d.png", "assets: \"a/../d.png" + inside},
        {"/d.png", "assets: \"/d.png" + inside},
        {"//server/share/d.png", "assets: \"//server/share/d.png" + inside},
        {"C:d.png", "assets: \"C:d.png" + inside},
        {"c:/d.png", "assets: \"c:/d.png" + inside},
        {"a\\d.png", "assets: \"a\\d.png" + plain},
        {std::string("d\0.png", 6), "assets: \"" + std::string("d\0.png", 6) + plain},
        {"d.png.", "assets: \"d.png." + plain},
        {"art /d.png", "assets: \"art /d.png" + plain},
        {"...", "assets: \"..." + plain},
        // From the left: the first bad component decides which text it is.
        {"a./../d.png", "assets: \"a./../d.png" + plain},
        {"../a./d.png", "assets: \"../a./d.png" + inside},
        {"a/b/c/d/e.png", "assets: \"a/b/c/d/e.png\" is nested deeper than 4"},
        {"art/cover.svg",
         "assets: an SVG is a document rather than a picture — it can carry script, so it is not something a plugin "
         "may put on screen"},
        {".png", "assets: \".\" is not a picture, a video or a sound — this capability draws media and nothing else"},
        {"notes.TXT",
         "assets: \".txt\" is not a picture, a video or a sound — this capability draws media and nothing else"},
        {"README", "assets: \".\" is not a picture, a video or a sound — this capability draws media and nothing else"},
    };
    for (const auto& one : cases)
        EXPECT_EQ(refusal(one.name), one.message) << one.name;
}

TEST(AssetNames, AcceptedNamesGiveTheirComponentsAndType) {
    // Empty and "." components behind the first one are dropped before the depth is counted:
    // "a/b/./c/./d.png" has six pieces but four components, which is just within the limit. A
    // trailing slash goes the same way. The component keeps its case in "cover.PNG", although the
    // type is found through the lower-cased extension.
    struct Case {
        std::string name;
        std::vector<std::string> components;
        std::string mime;
    } cases[] = {
        {"a/b/c/d.png", {"a", "b", "c", "d.png"}, "image/png"},
        {"art/./cover.png", {"art", "cover.png"}, "image/png"},
        {"art//cover.png/", {"art", "cover.png"}, "image/png"},
        {"a/b/./c/./d.png", {"a", "b", "c", "d.png"}, "image/png"},
        {"cover.PNG", {"cover.PNG"}, "image/png"},
        {"clips/intro.m4v", {"clips", "intro.m4v"}, "video/mp4"},
        {"ab:c.webm", {"ab:c.webm"}, "video/webm"},
        {".hidden/x.opus", {".hidden", "x.opus"}, "audio/ogg"},
    };
    for (const auto& one : cases) {
        auto checked = asset_name_check(one.name);
        ASSERT_TRUE(checked) << one.name << ": " << checked.error();
        EXPECT_EQ(checked->components, one.components) << one.name;
        EXPECT_EQ(checked->mime, one.mime) << one.name;
    }
}

TEST(AssetNames, MediaTypeTable) {
    const std::pair<const char*, const char*> table[] = {
        {"png", "image/png"},   {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
        {"webp", "image/webp"}, {"avif", "image/avif"}, {"mp4", "video/mp4"},   {"m4v", "video/mp4"},
        {"webm", "video/webm"}, {"ogv", "video/ogg"},   {"mp3", "audio/mpeg"},  {"m4a", "audio/mp4"},
        {"oga", "audio/ogg"},   {"ogg", "audio/ogg"},   {"opus", "audio/ogg"},  {"wav", "audio/wav"},
        {"flac", "audio/flac"},
    };
    for (const auto& [extension, mime] : table) {
        EXPECT_EQ(asset_media_type(extension), mime) << extension;
        // Ties the two rules together: a type that can be shown from a file also has to be
        // accepted for written bytes, so a type added on one side only fails here.
        EXPECT_TRUE(asset_write_type_known(mime)) << mime;
    }
    EXPECT_EQ(asset_media_type("svg"), std::nullopt);
    EXPECT_EQ(asset_media_type("PNG"), std::nullopt);  // the caller lowers the extension
    // Only the last component counts, so the dot in the folder "a.b" plays no part.
    EXPECT_EQ(asset_extension("a.b/Cover.JPEG"), "jpeg");
    // A name of dots, a single leading dot and a trailing dot all give an empty extension.
    EXPECT_EQ(asset_extension(".."), "");
    EXPECT_EQ(asset_extension(".png"), "");
    EXPECT_EQ(asset_extension("x."), "");
}

TEST(AssetNames, WrittenTypesAreComparedExactly) {
    EXPECT_TRUE(asset_write_type_check("image/png"));
    EXPECT_EQ(asset_write_type_check("Image/PNG").error(), "assets.write: \"Image/PNG\" is not a picture, a video or a sound");
    EXPECT_EQ(asset_write_type_check("text/html").error(), "assets.write: \"text/html\" is not a picture, a video or a sound");
    // The SVG test ignores case, unlike the comparison with the accepted types, so both spellings
    // get the sentence that gives the reason.
    for (const char* svg : {"image/svg+xml", "IMAGE/SVG+XML"})
        EXPECT_EQ(asset_write_type_check(svg).error(),
                  "assets.write: an SVG is a document rather than a picture — it can carry script, so it is not "
                  "something a plugin may put on screen");
}

TEST(AssetNames, WrittenBytesDecodeStrictlyAfterWhiteSpaceGoes) {
    EXPECT_EQ(asset_write_decode("aGVs\r\nbG8g\nd29y\tbGQ=\n").value(), "hello world");
    // Unicode white space beyond ASCII: a no-break space and a line separator.
    EXPECT_EQ(asset_write_decode("aGVs\xC2\xA0" "bG8=\xE2\x80\xA8").value(), "hello");

    const std::string not_base64 = "assets.write: that is not base64";
    // In order: missing padding, bits left over in the last character, too much padding, padding
    // in the middle, a foreign character, a non-ASCII letter, and data after the padding.
    // "aGVsbG9=" would decode to the same text as "aGVsbG8=" in a lenient decoder; refusing it
    // leaves one spelling for each content.
    for (const char* bad : {"aGVsbG8", "aGVsbG9=", "aGVsbG8==", "aG=Vs", "aGVs*bG8=", "aGVs\xC3\xA9", "aGVsbG8=aGVs"})
        EXPECT_EQ(asset_write_decode(bad).error(), not_base64) << bad;
    // White space is removed first, so text made only of it is reported as empty and not as bad
    // base64.
    for (const char* empty : {"", " \n\t "})
        EXPECT_EQ(asset_write_decode(empty).error(), "assets.write: there are no bytes here") << empty;
}

TEST(AssetNames, WrittenBytesAreHeldToEightMebibytes) {
    // 8,388,608 bytes of zeros are "A" * 11,184,808 then "AAA=" for the last two.
    const std::string exact = std::string(11'184'808, 'A') + "AAA=";
    auto accepted = asset_write_decode(exact);
    ASSERT_TRUE(accepted) << accepted.error();
    EXPECT_EQ(accepted->size(), 8'388'608u);
    // This text is as long as the accepted one, but without padding it stands for 8,388,609 bytes,
    // one too many. The length of the text cannot tell the two apart, so the decoded size has to
    // be checked as well.
    EXPECT_EQ(asset_write_decode(std::string(11'184'812, 'A')).error(), "assets.write: more than 8MB");
    // Too long a text is refused before anything is decoded, whatever it holds; white space does
    // not count towards the limit.
    EXPECT_EQ(asset_write_decode(std::string(11'184'819, '*')).error(), "assets.write: more than 8MB");
    // One character less gets past the check on the text's length, so the stars reach the decoder
    // and the refusal changes. 11,184,818 is therefore the longest text that is decoded at all.
    EXPECT_EQ(asset_write_decode(std::string(11'184'818, '*')).error(), "assets.write: that is not base64");
    // With the line breaks counted, the text would have 11,184,912 characters and be refused.
    EXPECT_TRUE(asset_write_decode(exact + std::string(100, '\n')));
}

TEST(AssetNames, LabelsNameTheContent) {
    // The label joins the type and the SHA-256 of the bytes in lower-case hex, so equal content of
    // the same type gives the same label.
    EXPECT_EQ(asset_bytes_label("image/png", "abc"),
              "bytes:image/png:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The type is part of the label, so the same bytes under another type do not share it.
    EXPECT_NE(asset_bytes_label("image/webp", "abc"), asset_bytes_label("image/png", "abc"));
    EXPECT_EQ(asset_file_label("/p/art/cover.png"), "file:/p/art/cover.png");
    // The byte that is not UTF-8 becomes U+FFFD, written as EF BF BD, which keeps the label valid
    // text.
    EXPECT_EQ(asset_file_label("/p/\xFF.png"), "file:/p/\xEF\xBF\xBD.png");
    EXPECT_EQ(asset_handles_full(), "assets: this plugin is already holding 32 of them — close one first");
}

// A handle has 1 to 128 characters from the ASCII letters, digits, "_" and "-". The refused list
// takes the lengths 0 and 129 and characters outside that set.
TEST(AssetNames, HandleRule) {
    EXPECT_TRUE(asset_handle_valid("a"));
    EXPECT_TRUE(asset_handle_valid(std::string(128, 'Z')));
    EXPECT_TRUE(asset_handle_valid("Ab_9-"));
    for (std::string bad : {std::string(), std::string(129, 'a'), std::string("a.b"), std::string("a/b"),
                            std::string("a b"), std::string("\xC3\xA9")})
        EXPECT_FALSE(asset_handle_valid(bad)) << bad;
}

}  // namespace asset_names_test
}  // namespace
