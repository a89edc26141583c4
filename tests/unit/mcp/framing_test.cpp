// The tool server's input framing: lines under a limit, and what each line asks for.
#include <gtest/gtest.h>

#include "core/mcp/framing.hpp"

using corvanta::core::Json;
using corvanta::core::McpInputLine;
using corvanta::core::McpLine;
using corvanta::core::McpLineSplitter;
namespace core = corvanta::core;

namespace {
namespace framing_test {

// "L:text" for a line, "TOO LONG" for an over-long one.
std::vector<std::string> split(McpLineSplitter& lines, const std::vector<std::string>& feeds, bool finish = true) {
    // The results are gathered as plain strings so that a whole run can be compared with one
    // expected list, over-long lines included.
    std::vector<std::string> got;
    auto note = [&got](const McpInputLine& line) { got.push_back(line.too_long ? "TOO LONG" : "L:" + line.text); };
    for (const auto& bytes : feeds) {
        for (const auto& line : lines.feed(bytes))
            note(line);
    }
    // Passing false leaves the splitter in the middle of its input, so the same one can be fed
    // again. Otherwise finish yields the last line without a line end; it yields nothing when the
    // input ended in a line feed or when the rest belongs to a line already reported as too long.
    if (finish) {
        if (auto last = lines.finish())
            note(*last);
    }
    return got;
}


// An empty optional marks a line with nothing in it, which differs from content that is an empty
// string. Space is trimmed by Unicode character, so the no-break, em and ideographic spaces go as
// well as blanks and tabs.
TEST(McpFraming, LineContentDropsLineEndsAndUnicodeSpace) {
    struct Case {
        std::string line;
        std::optional<std::string> content;
    } cases[] = {
        {"{\"a\":1}", "{\"a\":1}"},
        {"{\"a\":1}\r", "{\"a\":1}"},
        {"  \t{\"a\":1} \t", "{\"a\":1}"},
        {"\xc2\xa0{}\xe2\x80\x83", "{}"},  // no-break space, em space
        {"", std::nullopt},
        {"\r", std::nullopt},
        {" \t \xe3\x80\x80", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = core::mcp_line_content(c.line);
        EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.content) << c.line;
    }
}

TEST(McpFraming, EnvelopesKeepTheirKeyOrder) {
    // The dumped text is compared because two Json objects compared as values would not make the
    // expected layout visible.
    EXPECT_EQ(core::mcp_success("x", Json::object()).dump(), R"({"jsonrpc":"2.0","id":"x","result":{}})");
    // The null id is for a line that could not be parsed, where no id is known.
    EXPECT_EQ(core::mcp_error(nullptr, core::mcp_parse_error, "parse error").dump(),
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})");
}

// A "\r" after eight bytes must be held until the next byte decides whether it ends the line. For
// "1234567890", "more", "and more\nok" the first feed reports the line, the skip runs through the
// second feed up to the line feed, and "ok" comes out at the end of input.
TEST(McpFraming, SplitterKeepsLinesWholeAcrossFeedsAndSkipsOverLongOnes) {
    using Lines = std::vector<std::string>;
    struct Case {
        Lines feeds;
        Lines lines;
    } cases[] = {
        {{"ab\ncd\r\n", "e"}, {"L:ab", "L:cd", "L:e"}},
        {{"a", "b", "\r", "\n"}, {"L:ab"}},
        {{"\n\n"}, {"L:", "L:"}},
        {{"12345678\n"}, {"L:12345678"}},                  // the limit itself
        {{"12345678\r\n"}, {"L:12345678"}},                // its "\r" is not counted
        {{"12345678\r", "\n"}, {"L:12345678"}},
        {{"123456789\n", "ok\n"}, {"TOO LONG", "L:ok"}},   // one byte over
        {{"12345678\rx\n", "ok\n"}, {"TOO LONG", "L:ok"}},
        // Reported as soon as it is over, before its end comes; the rest is skipped.
        {{"1234567890", "more", "and more\nok"}, {"TOO LONG", "L:ok"}},
        {{"1234567890"}, {"TOO LONG"}},
        {{"123456789"}, {"TOO LONG"}},                     // at the end of input too
        {{"12345678\r"}, {"L:12345678"}},
    };
    for (const auto& c : cases) {
        // Each case needs its own splitter, since an over-long line leaves it skipping up to the
        // next line feed.
        McpLineSplitter lines(8);
        EXPECT_EQ(split(lines, c.feeds), c.lines) << ::testing::PrintToString(c.feeds);
    }
}

TEST(McpFraming, SplitterNeverHoldsAnOverLongLine) {
    McpLineSplitter lines(1024);
    const std::string chunk(4096, 'x');
    // The 4096 bytes pass the limit of 1024 in one feed. finish must not be called here, because
    // the loop below continues the same line.
    EXPECT_EQ(split(lines, {chunk}, false), std::vector<std::string>{"TOO LONG"});
    for (int i = 0; i < 1000; ++i) {
        // The line was reported once already, so a further chunk of it yields nothing.
        EXPECT_TRUE(lines.feed(chunk).empty());
        // About 4 MB go through this loop; keeping any of it would let one endless line use up
        // memory.
        ASSERT_EQ(lines.held(), 0u);
    }
    // "tail" still belongs to the skipped line, whose end is the first line feed; "next" is the
    // first line after it.
    EXPECT_EQ(split(lines, {"tail\nnext\n"}), std::vector<std::string>{"L:next"});
}

// The checks run in a fixed order: blank line, UTF-8, JSON syntax, object or not, then the id. A
// missing id is accepted but null is refused. Numbers written as 1.0 or 1e3 are refused although
// they are whole, because they parse as floats. The method is not looked at, so "{}" is already a
// message.
TEST(McpFraming, LinesAreSortedBeforeAnyMethodIsLookedAt) {
    const std::string parse = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})";
    const std::string not_utf8 =
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: the line is not valid UTF-8"}})";
    // The reason is pasted in without escaping, so it must hold no quotes or backslashes.
    auto invalid = [](const char* why) {
        return std::string(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid request: )") + why + "\"}}";
    };
    const std::string batch = invalid("batches are not accepted");
    const std::string no_object = invalid("a message is a JSON object");
    const std::string bad_id = invalid("the id must be a string or an integer");
    struct Case {
        std::string line;
        std::string outcome;  // "skip", "message", or the envelope written
    } cases[] = {
        {"", "skip"},
        {" \t\r", "skip"},
        {"{", parse},
        {"{\"id\":1,\"method\":\"ping\"} x", parse},
        {std::string(300, '[') + std::string(300, ']'), parse},  // nested past what can be written back
        {"{\"id\":1,\"method\":\"\xc3\x28\"}", not_utf8},
        {"\xff", not_utf8},
        {"[ ]", batch},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", batch},
        {"3", no_object},
        {R"("ping")", no_object},
        {"null", no_object},
        {"true", no_object},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", bad_id},
        {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", bad_id},
        {R"({"jsonrpc":"2.0","id":1.0,"method":"ping"})", bad_id},
        {R"({"jsonrpc":"2.0","id":1e3,"method":"ping"})", bad_id},
        {R"({"jsonrpc":"2.0","id":true,"method":"ping"})", bad_id},
        {R"({"jsonrpc":"2.0","id":[3],"method":"ping"})", bad_id},
        {R"({"jsonrpc":"2.0","id":{},"method":"ping"})", bad_id},
        {R"({"jsonrpc":"2.0","id":18446744073709551616,"method":"ping"})", bad_id},  // beyond 64 bits: a float
        {R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"ping"})", "message"},
        {R"({"jsonrpc":"2.0","id":-4,"method":"ping"})", "message"},
        {R"({"jsonrpc":"2.0","id":"","method":"ping"})", "message"},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "message"},
        {"\xc2\xa0{}\r", "message"},
    };
    for (const auto& c : cases) {
        McpLine line = core::mcp_line_classify(c.line);
        // Any kind besides Skip and Message carries its finished error envelope in value, which is
        // then compared in full.
        std::string got = line.kind == McpLine::Kind::Skip      ? "skip"
                          : line.kind == McpLine::Kind::Message ? "message"
                                                                : line.value.dump();
        // Just the first 80 bytes are printed, since the nested case is 600 bytes long.
        EXPECT_EQ(got, c.outcome) << c.line.substr(0, 80);
    }
    // The limit in the message is the number passed in, so the caller must give the same one it
    // gave the splitter.
    EXPECT_EQ(core::mcp_line_too_long(8388608).dump(),
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: the line is longer than 8388608 bytes"}})");
}

}  // namespace framing_test
}  // namespace
