// The network capabilities' own rules: what a fetch sends, the relay's checks in their order, the
// answer's shape, the multipart body byte for byte, and the redirect hops.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "core/plugins/net_rules.hpp"

using namespace corvanta;
using core::Json;

namespace {
namespace net_rules_test {

// Exercises the rules around a plugin's network requests without opening a connection. Payloads go
// in as JSON, are checked against the host list below where the rule needs one, and come back as a
// plan, an answer or an error text. The tests follow a request along its way: planning a fetch or
// relay, reading the response head, shaping the answer, building an upload and its form body, then
// redirects. Small helpers reduce a plan to one string so that accepted and refused cases can
// share a table. Texts and bodies are compared exactly, so wording and check order are fixed here
// too.
const Json k_net = Json::array({"api.example.com", "Cdn.Example.com"});

// Gives the planned method, or the error text when there is no plan. The expected errors begin
// with "fetch:", so the two cannot be mixed up in a table.
std::string fetch_text(const Json& payload) {
    auto plan = core::fetch_plan(payload, k_net);
    return plan ? plan->method : plan.error();
}

// A relay that passes has nothing short to show, so it is reported as "ok".
std::string relay_text(const Json& payload) {
    auto ends = core::relay_ends(payload, k_net);
    return ends ? "ok" : ends.error();
}

// Fills the seed with consecutive bytes, so the boundary made from it can be written out by hand:
// seed_of(0) gives 00, 01, 02 up to 0f. With a fixed seed the multipart body is the same on each
// run.
core::BoundarySeed seed_of(std::uint8_t first) {
    core::BoundarySeed seed{};
    for (std::size_t i = 0; i < seed.size(); ++i)
        seed[i] = static_cast<std::uint8_t>(first + i);
    return seed;
}

// Reduces an upload to its error, "skipped" or its method. The default source text matters: the
// skip cases below work out their digest from the same "plain bytes".
std::string upload_text(const Json& payload, std::string source = "plain bytes") {
    auto upload = core::relay_upload_plan(payload, std::move(source), seed_of(0));
    if (!upload)
        return upload.error();
    // A skipped upload is a success, not an error, so it has to be asked about separately once the
    // plan is known to exist.
    return upload->skipped ? "skipped" : upload->method;
}

// The eight signature bytes of a PNG followed by "-rest", 13 bytes in all. It is enough to be
// recognised by its first bytes without being a real picture.
const std::string k_png("\x89PNG\r\n\x1a\n-rest", 13);


TEST(FetchPlan, UrlAndMethodChecksInOrder) {
    const std::pair<Json, std::string> cases[] = {
        {Json::parse(R"({"url": "http://api.example.com/x"})"), "fetch: only https URLs may be fetched"},
        {Json::parse(R"({"url": 5})"), "fetch: only https URLs may be fetched"},
        {Json::parse(R"({"url": "https://www.api.example.com/x"})"),
         "fetch: www.api.example.com is not in this plugin's manifest"},
        {Json::parse(R"({"url": "https:///x"})"), "fetch:  is not in this plugin's manifest"},
        // The method is judged only once the address has passed.
        {Json::parse(R"({"url": "http://x.com", "options": {"method": "get it"}})"),
         "fetch: only https URLs may be fetched"},
        {Json::parse(R"({"url": "https://API.example.com:8443/x"})"), "GET"},
        {Json::parse(R"({"url": "https://cdn.example.com", "options": {"method": "delete"}})"), "DELETE"},
        {Json::parse(R"({"url": "https://cdn.example.com", "options": {"method": "PURGE"}})"), "PURGE"},
        {Json::parse(R"({"url": "https://cdn.example.com", "options": {"method": 7}})"), "GET"},
        {Json::parse(R"({"url": "https://cdn.example.com", "options": "POST"})"), "GET"},
        {Json::parse(R"({"url": "https://cdn.example.com", "options": {"method": "get it"}})"),
         "fetch: that is not an HTTP method"},
        {Json::parse(R"({"url": "https://cdn.example.com", "options": {"method": ""}})"),
         "fetch: that is not an HTTP method"},
        {Json::parse(R"({"url": "https://cdn.example.com", "options": {"method": "GET\r\nX: y"}})"),
         "fetch: that is not an HTTP method"},
    };
    for (const auto& [payload, text] : cases)
        EXPECT_EQ(fetch_text(payload), text) << payload.dump();
}

TEST(FetchPlan, OnlyStringHeadersAndAStringBodyGoOut) {
    // Members of the wrong type are dropped without an error: the header with the value 5 and the
    // body 3 vanish, and the request still goes ahead.
    auto plan = core::fetch_plan(Json::parse(R"({"url": "https://api.example.com/",
        "options": {"headers": {"x-a": "1", "x-n": 5, "X-B": ""}, "body": 3}})"),
                                 k_net);
    ASSERT_TRUE(plan);
    // Names keep the case and order the plugin gave them, and an empty value is still a header to
    // send.
    EXPECT_EQ(plan->headers, (core::HeaderList{{"x-a", "1"}, {"X-B", ""}}));
    EXPECT_FALSE(plan->body);

    plan = core::fetch_plan(Json::parse(R"({"url": "https://api.example.com/", "options": {"body": "é"}})"), k_net);
    ASSERT_TRUE(plan);
    // Comparing an optional with a string is true only if it holds a value, so this also shows
    // that a body was set.
    EXPECT_EQ(plan->body, "é");
}

TEST(RelayEnds, FromIsCheckedWholeBeforeTo) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({})", "relay: from.url is required"},
        {R"({"from": "https://api.example.com"})", "relay: from.url is required"},
        {R"({"from": {"url": "http://api.example.com"}, "to": {}})", "relay: from.url must be https"},
        {R"({"from": {"url": "https://evil.com/a"}, "to": {"url": "ftp://x"}})",
         "relay: evil.com is not in this plugin's manifest"},
        {R"({"from": {"url": "https://api.example.com/a"}})", "relay: to.url is required"},
        {R"({"from": {"url": "https://api.example.com/a"}, "to": {"url": "HTTPS://cdn.example.com"}})",
         "relay: to.url must be https"},
        {R"({"from": {"url": "https://api.example.com/a"}, "to": {"url": "https://u@up.example.com"}})",
         "relay: up.example.com is not in this plugin's manifest"},
        {R"({"from": {"url": "https://api.example.com/a"}, "to": {"url": "https://CDN.example.com/up"}})", "ok"},
    };
    for (const auto& [payload, text] : cases)
        EXPECT_EQ(relay_text(Json::parse(payload)), text) << payload;
}

TEST(NetUrlCheck, AServersHostWithInvalidBytesStillGivesValidText) {
    // The literal is split after \xff because the "a" of "ample" is a hex digit and would be read
    // as part of the escape.
    auto checked = core::net_url_check(core::NetEnd::Fetch, "https://ex\xff" "ample.com/", k_net);
    ASSERT_FALSE(checked);
    // The bad byte becomes U+FFFD, three bytes in UTF-8, so the message is valid text wherever it
    // is used next. The rest of the host is kept so that it can still be recognised.
    EXPECT_EQ(checked.error(), "fetch: ex\xef\xbf\xbd" "ample.com is not in this plugin's manifest");
}

TEST(HeaderChecks, NamesAreTokensAndValuesHoldNoControlBytes) {
    EXPECT_TRUE(core::http_token("x-Custom_1.~!"));
    // A space, a colon, a line break or a byte outside ASCII ends the claim to be a token, and so
    // does being empty.
    for (const char* name : {"", "bad name", "x:y", "é", "x\r\n"})
        EXPECT_FALSE(core::http_token(name)) << name;

    // Tab is the one control character allowed in a value here; bytes from 0x80 upwards also pass,
    // whether or not they form valid UTF-8.
    EXPECT_TRUE(core::header_value_sendable("a\tb c"));
    EXPECT_TRUE(core::header_value_sendable("caf\xc3\xa9 \x80\xff"));
    EXPECT_TRUE(core::header_value_sendable(""));
    // 0x08 and 0x1f lie just below the allowed tab and space, and 0x7f is the control byte above
    // the printable range. The string with a NUL needs its length given, or it would end at "a".
    for (const std::string value : {std::string("a\nb"), std::string("a\rb"), std::string("a\x7f"),
                                    std::string("a\0b", 3), std::string("\x08"), std::string("\x1f")})
        EXPECT_FALSE(core::header_value_sendable(value));
}

TEST(RequestErrorText, ThreeClasses) {
    EXPECT_EQ(core::request_error_text(core::RequestFailure::TimedOut), "the request timed out");
    EXPECT_EQ(core::request_error_text(core::RequestFailure::Connect), "could not connect");
    EXPECT_EQ(core::request_error_text(core::RequestFailure::Other), "the request failed");
}

TEST(ResponseHead, InformationalHeadsAreDroppedAndNamesLowered) {
    // One object takes the lines one at a time, as they would arrive, and says after each whether
    // it needs more.
    core::ResponseHead head;
    // The blank line after the 100 head does not finish the job: that head and its X-Early header
    // are thrown away and reading goes on with the 404. Of the lines after it, just Content-Type
    // is kept. A line without a colon, a folded line and a name with a space are passed over
    // without failing the response.
    for (const char* line : {"HTTP/1.1 100 Continue\r\n", "X-Early: 1\r\n", "\r\n", "HTTP/1.1 404 Not Found\r\n",
                             "Content-Type:  text/plain \r\n", "no colon here\r\n", " folded\r\n",
                             "bad name: x\r\n"})
        EXPECT_EQ(head.take(line), core::ResponseHead::Step::More) << line;
    // The blank line after a final status completes the head. Status and headers are read from
    // here on.
    EXPECT_EQ(head.take("\r\n"), core::ResponseHead::Step::Done);
    EXPECT_EQ(head.status(), 404);
    EXPECT_EQ(head.headers(), (core::HeaderList{{"content-type", "text/plain"}}));
    // What follows the head (trailers) changes nothing.
    EXPECT_EQ(head.take("X-Trailer: 1\r\n"), core::ResponseHead::Step::Done);
    EXPECT_EQ(head.headers().size(), 1u);

    // An HTTP/2 status line has no minor version and no reason phrase, and the status must still
    // be found.
    core::ResponseHead two;
    EXPECT_EQ(two.take("HTTP/2 200\r\n"), core::ResponseHead::Step::More);
    EXPECT_EQ(two.take("\r\n"), core::ResponseHead::Step::Done);
    EXPECT_EQ(two.status(), 200);
}

TEST(ResponseHead, EndlessHeaderLinesAreRefused) {
    core::ResponseHead head;
    ASSERT_EQ(head.take("HTTP/1.1 200 OK\r\n"), core::ResponseHead::Step::More);
    // Each line is 1009 bytes: 7 for the name and its separator, 1000 of padding and 2 for the
    // line end.
    const std::string line = "X-Pad: " + std::string(1000, 'a') + "\r\n";
    core::ResponseHead::Step step = core::ResponseHead::Step::More;
    std::size_t fed = 0;
    // The second condition ends the loop if the limit is not enforced, so the test then fails and
    // does not run for ever.
    while (step == core::ResponseHead::Step::More && fed < 10 * core::k_response_head_limit) {
        step = head.take(line);
        fed += line.size();
    }
    EXPECT_EQ(step, core::ResponseHead::Step::TooLarge);
    // The refusal must come no later than the line that crosses the limit, so the total can pass
    // it by one line at most.
    EXPECT_LE(fed, core::k_response_head_limit + line.size());
}

TEST(ResponseHead, StatedLength) {
    // A length is believed only when the whole value is a number that fits in 64 bits; trailing
    // letters, a minus sign and 23 nines all give no length. Zero is a real length and differs
    // from none. With Transfer-Encoding present, the Content-Length of 5 is disregarded.
    const std::pair<std::vector<std::string>, std::optional<std::uint64_t>> cases[] = {
        {{"Content-Length: 20971521"}, 20971521},
        {{"Content-Length: 0"}, 0},
        {{}, std::nullopt},
        {{"Content-Length: 12abc"}, std::nullopt},
        {{"Content-Length: -1"}, std::nullopt},
        {{"Content-Length: 99999999999999999999999"}, std::nullopt},
        {{"Content-Length: 5", "Transfer-Encoding: chunked"}, std::nullopt},
    };
    for (const auto& [lines, length] : cases) {
        // A new object for each row, since a finished head ignores further lines.
        core::ResponseHead head;
        (void)head.take("HTTP/1.1 200 OK\r\n");
        for (const std::string& line : lines)
            (void)head.take(line + "\r\n");
        (void)head.take("\r\n");
        // The row without headers has no first line to print, hence the check before lines[0].
        EXPECT_EQ(head.stated_length(), length) << (lines.empty() ? "" : lines[0]);
    }
}

TEST(ResponseObject, HeadersKeepLastValueAtFirstPlaceAndDropNonAscii) {
    // Follow set-cookie through the list: a=1 takes the first place, b=2 replaces its value there,
    // and the third value holds a byte outside ASCII and is dropped, leaving b=2. x-high is
    // dropped for the same reason, while a tab is kept.
    const core::HeaderList headers{{"set-cookie", "a=1"},
                                   {"content-type", "text/plain"},
                                   {"x-high", "caf\xc3\xa9"},
                                   {"x-tab", "a\tb"},
                                   {"set-cookie", "b=2"},
                                   {"set-cookie", "c=\x80"}};
    // Each of the two stray bytes becomes its own U+FFFD, while the cut-off sequence at the end,
    // e2 82, becomes a single one.
    const Json answer = core::response_object(500, headers, "ok \xff\xfe end \xe2\x82");
    EXPECT_EQ(answer.dump(),
              R"({"status":500,"ok":false,"headers":{"set-cookie":"b=2","content-type":"text/plain","x-tab":"a\tb"},)"
              R"("body":"ok )" "\ufffd\ufffd end \ufffd" R"("})");
    // "ok" is true from 200 to 299, and the rows sit on both sides of each end. The first entry
    // names std::pair so that the type of the braced ones can be worked out.
    for (const auto& [status, ok] : {std::pair{199, false}, {200, true}, {299, true}, {300, false}})
        EXPECT_EQ(core::response_object(status, {}, "")["ok"], ok) << status;
}

TEST(ImageMagicType, FirstMatchWinsAndShortInputsAreNotJudged) {
    // The near misses are one step away from a match: seven of the eight PNG bytes, two of the
    // three JPEG bytes, and a RIFF header whose text at bytes 8 to 11 is WEBX or is cut to three
    // letters. Bytes 4 to 7 of RIFF hold a size and may be anything. BMP is decided by two
    // letters.
    const std::pair<std::string, std::optional<std::string_view>> cases[] = {
        {k_png, "image/png"},
        {std::string("\x89PNG\r\n\x1a", 7), std::nullopt},
        {"\xff\xd8\xff", "image/jpeg"},
        {"\xff\xd8", std::nullopt},
        {"BM", "image/bmp"},
        {"RIFF\x01\x02\x03\x04WEBPVP8 ", "image/webp"},
        {"RIFF\x01\x02\x03\x04WEBX", std::nullopt},
        {"RIFF1234WEB", std::nullopt},
        {"hello", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [bytes, type] : cases)
        EXPECT_EQ(core::image_magic_type(bytes), type) << bytes;
}

TEST(Sha256Hex, KnownDigest) {
    // The well-known test value for "abc", written in lower-case hex.
    EXPECT_EQ(core::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(RelayUploadPlan, ChecksInOrder) {
    // Lays a change over a payload that would pass, so a row shows just what it alters.
    const auto with = [](const char* extra) {
        Json payload = Json::parse(R"({"contentType": "text/plain", "to": {"url": "https://api.example.com"}})");
        // A merge patch removes a member whose value is null, so {"contentType": null} tests a
        // missing type. Nested objects are merged, so giving to.method keeps to.url.
        payload.merge_patch(Json::parse(extra));
        return payload;
    };
    const std::string digest = core::sha256_hex("plain bytes");
    // The digest in upper case shows that skipIfSha256 is compared without regard to case.
    std::string upper = digest;
    // toupper is undefined for negative values, which a plain char can hold, hence the cast on the
    // way in.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    // A filename with a slash or a quote, or an empty one, is refused, but one that is not a
    // string is ignored. The method defaults to POST, and GET and DELETE are refused because an
    // upload needs a body. A skipIfSha256 that does not match, such as "abc", simply lets the
    // upload go ahead.
    const std::pair<Json, std::string> cases[] = {
        {with(R"({"contentType": null})"), "relay: contentType is required — say what the bytes are"},
        {with(R"({"contentType": ""})"), "relay: contentType is required — say what the bytes are"},
        {with(R"({"contentType": 5})"), "relay: contentType is required — say what the bytes are"},
        {with(R"({"filename": "a/b.png"})"), "relay: that filename is not one"},
        {with(R"({"filename": ""})"), "relay: that filename is not one"},
        {with(R"({"filename": "a\"b"})"), "relay: that filename is not one"},
        {with(R"({"filename": 7})"), "POST"},
        {with(R"({"to": {"method": "put"}})"), "PUT"},
        {with(R"({"to": {"method": "patch"}})"), "PATCH"},
        {with(R"({"to": {"method": "GET"}})"), "relay: GET does not carry a body"},
        {with(R"({"to": {"method": "delete"}})"), "relay: DELETE does not carry a body"},
        // The skip comes before the file name and the method are judged.
        {with((R"({"filename": "", "to": {"method": "GET"}, "skipIfSha256": ")" + upper + "\"}").c_str()), "skipped"},
        {with(R"({"skipIfSha256": "abc"})"), "POST"},
    };
    for (const auto& [payload, text] : cases)
        EXPECT_EQ(upload_text(payload), text) << payload.dump();
}

TEST(RelayUploadPlan, ImageBytesMustMatchTheStatedTypeExactly) {
    // The stated type must match the recognised one letter for letter, so image/PNG is refused for
    // real PNG bytes. The message quotes both types.
    const std::pair<const char*, std::string> cases[] = {
        {"image/png", "POST"},
        {"image/PNG", "relay: contentType says image/PNG and the source sent image/png"},
        {"image/jpeg", "relay: contentType says image/jpeg and the source sent image/png"},
    };
    for (const auto& [type, text] : cases)
        EXPECT_EQ(upload_text(Json{{"contentType", type}}, k_png), text) << type;
    // Bytes that are no image kind are not judged.
    EXPECT_EQ(upload_text(Json{{"contentType", "image/png"}}, "just text"), "POST");
}

TEST(RelayUploadPlan, RawBodyCarriesTheStatedTypeFirstAndNoOtherContentType) {
    // "multipart" is the string "no" and not an object, so the bytes go out raw. The plugin's two
    // content-type headers, in different cases, both give way to the stated contentType, and the
    // numeric header is dropped.
    auto upload = core::relay_upload_plan(Json::parse(R"({"contentType": "image/png", "to": {"headers":
        {"Content-Type": "text/plain", "x-key": "k", "CONTENT-TYPE": "a/b", "x-n": 1}, "multipart": "no"}})"),
                                          k_png, seed_of(0));
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->body, k_png);
    EXPECT_EQ(upload->bytes, k_png.size());
    EXPECT_EQ(upload->sha256, core::sha256_hex(k_png));
    EXPECT_EQ(upload->headers, (core::HeaderList{{"content-type", "image/png"}, {"x-key", "k"}}));
}

TEST(RelayMultipartBody, PartsInOrderByteForByte) {
    // "@from" marks the part that takes the source bytes. The marker is matched with case, so
    // "@FROM" is sent as ordinary text.
    const Json members = Json::parse(R"({"caption": "hi there", "file": "@from", "note": "@FROM"})");
    // The length of 8 is given because the data starts with a NUL byte; the body must carry it
    // through unchanged.
    auto made = core::relay_multipart_body(members, std::string("\x00\x01 bytes", 8), "image/webp", "pic.webp",
                                           seed_of(0xf0));
    ASSERT_TRUE(made);
    // The fixed word followed by the 16 seed bytes in hex, f0 to ff.
    const std::string boundary = "corvantaf0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
    EXPECT_EQ(made->content_type, "multipart/form-data; boundary=" + boundary);
    // Each part opens with "--" and the boundary, and the last line adds "--" again to close the
    // form. The file part alone carries a filename and its own Content-Type, and a blank line
    // separates headers from content.
    const std::string expected = "--" + boundary + "\r\n" +
                                 "Content-Disposition: form-data; name=\"caption\"\r\n\r\n"
                                 "hi there\r\n"
                                 "--" + boundary + "\r\n" +
                                 "Content-Disposition: form-data; name=\"file\"; filename=\"pic.webp\"\r\n"
                                 "Content-Type: image/webp\r\n\r\n" +
                                 std::string("\x00\x01 bytes", 8) + "\r\n" +
                                 "--" + boundary + "\r\n" +
                                 "Content-Disposition: form-data; name=\"note\"\r\n\r\n"
                                 "@FROM\r\n"
                                 "--" + boundary + "--\r\n";
    EXPECT_EQ(made->body, expected);
}

TEST(RelayMultipartBody, RefusedForms) {
    // Exactly one part must be the file: none would upload nothing, and two are refused. A quote
    // or line break in a field name is refused, since the name is written between quotes on a
    // header line.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"caption": "hi"})", "relay: no part is @from, so nothing would be uploaded"},
        {R"({})", "relay: no part is @from, so nothing would be uploaded"},
        {R"({"a": "@from", "b": "@from"})", "relay: only one part may be @from"},
        {R"({"x": 1, "file": "@from"})", "relay: x must be a string"},
        {R"({"file": "@from", "a\"b": "v"})", "relay: \"a\"b\" is not a form field name"},
        {R"({"a\nb": "@from"})", "relay: \"a\nb\" is not a form field name"},
    };
    for (const auto& [members, text] : cases) {
        auto made = core::relay_multipart_body(Json::parse(members), "x", "text/plain", "upload", seed_of(0));
        ASSERT_FALSE(made) << members;
        EXPECT_EQ(made.error(), text) << members;
    }
    // Through the upload plan, a form failure is the relay's answer.
    EXPECT_EQ(upload_text(Json::parse(R"({"contentType": "text/plain", "to": {"multipart": {}}})")),
              "relay: no part is @from, so nothing would be uploaded");
}

TEST(RelayUploadPlan, MultipartCarriesItsOwnTypeAndTheFileName) {
    // The filename is not a string, so the default "upload" is used. The plugin's own content-type
    // header must not survive, because the receiver needs the boundary to split the body.
    auto upload = core::relay_upload_plan(Json::parse(R"({"contentType": "text/plain", "filename": 7,
        "to": {"multipart": {"file": "@from"}, "headers": {"content-type": "x/y"}}})"),
                                          "data", seed_of(0));
    ASSERT_TRUE(upload);
    // Ends the test on a wrong count, before headers[0] is read.
    ASSERT_EQ(upload->headers.size(), 1u);
    EXPECT_EQ(upload->headers[0].second, "multipart/form-data; boundary=corvanta000102030405060708090a0b0c0d0e0f");
    EXPECT_NE(upload->body.find("name=\"file\"; filename=\"upload\"\r\nContent-Type: text/plain\r\n\r\ndata\r\n"),
              std::string::npos);
    // Counts the four source bytes of "data", not the longer form wrapped around them.
    EXPECT_EQ(upload->bytes, 4u);
}

TEST(RelayAnswers, ShapesInKeyOrder) {
    core::RelayUpload upload;
    // Just the two fields that appear in the answers are filled in; no upload has to be planned.
    upload.bytes = 3;
    upload.sha256 = "ab";
    EXPECT_EQ(core::relay_skipped_answer(upload).dump(), R"({"ok":true,"skipped":true,"bytes":3,"sha256":"ab"})");
    // The relay answer is the ordinary response object with the size and digest added at the end.
    // A skipped one has no status, as nothing was sent.
    EXPECT_EQ(core::relay_answer(core::response_object(201, {}, "done"), upload).dump(),
              R"({"status":201,"ok":true,"headers":{},"body":"done","bytes":3,"sha256":"ab"})");
}

TEST(RedirectStep, MethodAndBodyPerStatus) {
    // The expected step pairs the next method with whether the body is sent again; an empty one
    // means that the response is not followed.
    struct Case {
        int status;
        const char* method;
        std::optional<std::pair<std::string, bool>> step;
    };
    // 301, 302 and 303 turn these requests into a GET without a body, except that HEAD stays HEAD.
    // 307 and 308 repeat the method and the body. 300 and 304 are in the same range but are not
    // followed.
    const Case cases[] = {
        {301, "POST", std::pair{"GET", false}}, {302, "PUT", std::pair{"GET", false}},
        {303, "DELETE", std::pair{"GET", false}}, {303, "HEAD", std::pair{"HEAD", false}},
        {307, "POST", std::pair{"POST", true}}, {308, "PATCH", std::pair{"PATCH", true}},
        {300, "GET", std::nullopt}, {304, "GET", std::nullopt}, {200, "GET", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto step = core::redirect_step(c.status, c.method);
        // Once both sides agree on having a value, c.step can be read whenever step is set.
        ASSERT_EQ(step.has_value(), c.step.has_value()) << c.status;
        if (step) {
            EXPECT_EQ(step->method, c.step->first) << c.status;
            EXPECT_EQ(step->keeps_body, c.step->second) << c.status;
        }
    }
}

TEST(RedirectHeaders, CredentialsStayWithTheirOrigin) {
    // A missing port equals the scheme's default, so :443 changes nothing for https, and host
    // case, path and query do not count. The next line shows the same for :80 with http and that a
    // user and password are left out of the comparison.
    EXPECT_TRUE(core::same_origin("https://a.com/x", "https://A.com:443/y?z"));
    EXPECT_TRUE(core::same_origin("http://u:p@127.0.0.1:80/", "http://127.0.0.1/"));
    EXPECT_FALSE(core::same_origin("https://a.com/", "http://a.com/"));
    EXPECT_FALSE(core::same_origin("https://a.com/", "https://a.com:8443/"));
    EXPECT_FALSE(core::same_origin("https://a.com/", "https://b.a.com/"));
    // The colons inside the brackets belong to the address; the port starts after the closing
    // bracket.
    EXPECT_TRUE(core::same_origin("http://[::1]:8080/", "http://[::1]:8080/x"));
    EXPECT_FALSE(core::same_origin("http://[::1]:8080/", "http://[::1]:8081/"));

    const core::HeaderList headers{
        {"Authorization", "Bearer t"}, {"Content-Type", "a/b"}, {"cookie", "c=1"}, {"x-keep", "1"}};
    // With both flags false the list comes back unchanged. The first flag removes the content
    // type, which describes a body, and the second removes Authorization and cookie, so that they
    // do not follow a redirect elsewhere.
    EXPECT_EQ(core::redirect_headers(headers, false, false), headers);
    EXPECT_EQ(core::redirect_headers(headers, true, false),
              (core::HeaderList{{"Authorization", "Bearer t"}, {"cookie", "c=1"}, {"x-keep", "1"}}));
    // Names are matched without case, as "Authorization" and "cookie" both go, and the remaining
    // headers keep their order and spelling.
    EXPECT_EQ(core::redirect_headers(headers, false, true), (core::HeaderList{{"Content-Type", "a/b"}, {"x-keep", "1"}}));
}

}  // namespace net_rules_test
}  // namespace
