// Dev-server addresses and finished builds in terminal output, line by line and across chunks.
#include <gtest/gtest.h>

#include "core/base/utf8.hpp"
#include "core/terminals/output_sniff.hpp"

using namespace corvanta::core;

namespace {
namespace output_sniff_test {

// Checks the scanners that look for a local server address or a build marker in a single line, and
// the function that applies them to output arriving in chunks. That function joins each chunk to a
// string owned by the caller, scans the lines that are now complete and leaves the tail in the
// string for the next call. The same string therefore has to be passed for successive chunks of a
// session. This type pairs a line with the address expected from it, or with no value where
// nothing may be reported.
struct LineCase {
    std::string line;
    std::optional<std::string> url;
};

TEST(SniffLineAddress, LoopbackAddressesWithAPort) {
    const LineCase cases[] = {
        {"  VITE ready   Local:   http://localhost:5173/", "http://localhost:5173/"},
        {"Listening on http://0.0.0.0:3000", "http://localhost:3000"},
        {"http://0.0.0.0:3000/?next=0.0.0.0", "http://localhost:3000/?next=localhost"},
        {"(see http://127.0.0.1:8080/).", "http://127.0.0.1:8080/"},
        {"at http://localhost:3000/,,..))", "http://localhost:3000/"},
        {"http://[::1]:4000/", "http://[::1]:4000/"},
        {"\x1b[32mhttp://localhost:3000\x1b[0m ready", "http://localhost:3000"},
        {"url=\"http://localhost:3000/a\"", "http://localhost:3000/a"},
        {"http://localhost:3000\u00a0next", "http://localhost:3000"},  // Unicode white space ends it
        {"http://LocalHost:3000", "http://LocalHost:3000"},
        {"http://user@localhost:3000/", "http://user@localhost:3000/"},
        // Every address of the line is tried; the last one that passes wins.
        {"http://localhost:3000 then http://localhost:4000", "http://localhost:4000"},
        {"http://localhost:3000 then http://example.com:4000", "http://localhost:3000"},
        {"http://localhost/", std::nullopt},
        {"http://localhost:/", std::nullopt},
        {"http://localhost:3000x", std::nullopt},
        {"http://[::1]/", std::nullopt},
        {"http://example.com:3000/", std::nullopt},
        {"http://localhost.example.com:3000/", std::nullopt},
        {"http://192.168.1.5:3000/", std::nullopt},
        {"https://localhost:3000/", std::nullopt},
        {"no address here", std::nullopt},
    };
    for (const LineCase& test : cases)
        EXPECT_EQ(sniff_line_address(test.line), test.url) << test.line;
}

TEST(SniffLineBuilt, MarkersIgnoreCaseAndColour) {
    for (const char* line : {"Compiled successfully!", "webpack compiled with warnings", "Build succeeded.",
                             "BUILD FINISHED", "✓ built in 1.21s", "page rebuilt in 40ms",
                             "Found 0 errors. Watching for file changes.", "\x1b[1mCompiled\x1b[0m successfully"})
        EXPECT_TRUE(sniff_line_built(line)) << line;
    // A marker needs its whole form: "built in" lacks the duration, and only a count of 0 errors
    // means success.
    for (const char* line : {"built in", "Compiling...", "Found 2 errors", "build failed"})
        EXPECT_FALSE(sniff_line_built(line)) << line;
}

TEST(TerminalOutputSniff, PayloadHoldsIdThenUrlThenRebuilt) {
    std::string unfinished;
    auto payload =
        terminal_output_sniff("t1", unfinished, "\x1b[32mhttp://localhost:3000/\x1b[0m compiled successfully\n");
    ASSERT_TRUE(payload);
    // Comparing the dumped text pins the order of the members as well as their values.
    EXPECT_EQ(payload->dump(), R"({"id":"t1","url":"http://localhost:3000/","rebuilt":true})");

    payload = terminal_output_sniff("t1", unfinished, "Compiled successfully!\n");
    ASSERT_TRUE(payload);
    // Without an address the url member is left out, not set to null.
    EXPECT_EQ(payload->dump(), R"({"id":"t1","rebuilt":true})");

    payload = terminal_output_sniff("t2", unfinished, "  Local: http://localhost:5173/\n");
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->dump(), R"({"id":"t2","url":"http://localhost:5173/"})");
    EXPECT_EQ(unfinished, "");
}

TEST(TerminalOutputSniff, OnlyCompleteLinesAreScanned) {
    std::string unfinished;
    // The chunk ends inside the host name, so the text is only stored and nothing is reported.
    EXPECT_FALSE(terminal_output_sniff("t1", unfinished, "server at http://loc"));
    EXPECT_EQ(unfinished, "server at http://loc");
    auto payload = terminal_output_sniff("t1", unfinished, "alhost:5173/\nnext prompt $ ");
    ASSERT_TRUE(payload);
    EXPECT_EQ((*payload)["url"], "http://localhost:5173/");
    EXPECT_EQ(unfinished, "next prompt $ ");

    // An address in the unfinished line is not reported until its line ends.
    EXPECT_FALSE(terminal_output_sniff("t1", unfinished, "http://localhost:3000"));
    payload = terminal_output_sniff("t1", unfinished, "\r");
    ASSERT_TRUE(payload);
    EXPECT_EQ((*payload)["url"], "http://localhost:3000");
}

TEST(TerminalOutputSniff, OneEventPerChunkWithItsLastAddress) {
    std::string unfinished;
    // Findings from different lines merge into one payload: port 4000 replaces port 3000, the
    // third line sets rebuilt, and the rejected example.com address does not displace the one
    // already found.
    auto payload = terminal_output_sniff(
        "t1", unfinished, "http://localhost:3000/\r\nhttp://localhost:4000/\nbuilt in 2s\nhttp://example.com:1/\n");
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->dump(), R"({"id":"t1","url":"http://localhost:4000/","rebuilt":true})");

    // Carriage returns end lines too, as progress output uses them.
    payload = terminal_output_sniff("t1", unfinished, "Compiling 1/3\rCompiling 3/3\rBuild finished\r");
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->dump(), R"({"id":"t1","rebuilt":true})");

    // The empty lines between these line ends are scanned without effect, and a chunk with no
    // finding gives no payload.
    EXPECT_FALSE(terminal_output_sniff("t1", unfinished, "plain\r\n\r\nlines\n"));
}

TEST(TerminalOutputSniff, UnfinishedLineKeepsItsLast4096BytesOnACharacterBoundary) {
    std::string unfinished;
    const std::string ascii = std::string(5000, 'a') + std::string(5000, 'b');
    EXPECT_FALSE(terminal_output_sniff("t1", unfinished, ascii));
    // 10000 bytes came in without a line end, so the 4096 kept are all from the second half.
    EXPECT_EQ(unfinished, ascii.substr(ascii.size() - 4096));

    // Three-byte characters: the plain cut would land inside one.
    std::string euros;
    for (int i = 0; i < 2000; ++i)
        euros += "\u20ac";
    unfinished.clear();
    EXPECT_FALSE(terminal_output_sniff("t1", unfinished, euros));
    // The string is 6000 bytes, so the plain cut falls at offset 1904, on the last byte of the
    // character that starts at 1902. Moving on to the next boundary, 1905, leaves 4095 bytes.
    EXPECT_EQ(unfinished.size(), 4095u);
    EXPECT_TRUE(utf8_valid(unfinished));

    // The kept end of an over-long line still yields its address once the line ends.
    unfinished = std::string(5000, 'x');
    auto payload = terminal_output_sniff("t1", unfinished, " http://localhost:3000");
    EXPECT_FALSE(payload);
    EXPECT_EQ(unfinished.size(), 4096u);
    payload = terminal_output_sniff("t1", unfinished, "\n");
    ASSERT_TRUE(payload);
    EXPECT_EQ((*payload)["url"], "http://localhost:3000");
}

}  // namespace output_sniff_test
}  // namespace
