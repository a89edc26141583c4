// What the address bar makes of typed text: addresses by their host, searches for the rest, and
// nothing for places a tile may not go.
#include <gtest/gtest.h>

#include "core/browser/address.hpp"

using namespace corvanta::core;

// Feeds typed text and an engine id to browser_address_resolve, expecting an address to open, a
// search address, or nothing. A typed http scheme is kept as written; without one, the host and
// port choose between http, https and a search. The second test covers the engine setting, whose
// id is read first and matched to a known engine afterwards.
TEST(BrowserAddress, TypedTextResolvesByItsHost) {
    // Search rows expect this prefix plus the encoded query: spaces become plus signs and other
    // bytes are percent-encoded, so "é" gives %C3%A9, its two UTF-8 bytes.
    const std::string ddg = "https://duckduckgo.com/?q=";
    const struct {
        const char* typed;
        // Matched with case, so "Bing" is unknown and searches with DuckDuckGo.
        const char* engine;
        std::optional<std::string> address;
    } cases[] = {
        {"localhost:5173", "duckduckgo", "http://localhost:5173"},
        {"  localhost:5173 \u3000", "duckduckgo", "http://localhost:5173"},
        {"127.0.0.1:8000/docs", "duckduckgo", "http://127.0.0.1:8000/docs"},
        {"[::1]:3000", "duckduckgo", "http://[::1]:3000"},
        {"0.0.0.0:8080", "duckduckgo", "http://0.0.0.0:8080"},
        {"docs.test/a?b", "duckduckgo", "https://docs.test/a?b"},
        {"devbox:3000", "duckduckgo", "http://devbox:3000"},
        {"devbox", "duckduckgo", ddg + "devbox"},
        {"devbox:", "duckduckgo", ddg + "devbox%3A"},
        {"devbox:30a", "duckduckgo", ddg + "devbox%3A30a"},
        {":3000", "duckduckgo", ddg + "%3A3000"},
        {"pasta with garlic", "duckduckgo", ddg + "pasta+with+garlic"},
        {"a&b é", "duckduckgo", ddg + "a%26b+%C3%A9"},
        {"a~b-c_d.e f", "bing", "https://www.bing.com/search?q=a~b-c_d.e+f"},
        {"x y", "google", "https://www.google.com/search?q=x+y"},
        {"x y", "Bing", ddg + "x+y"},
        {"javascript:alert(1)", "duckduckgo", ddg + "javascript%3Aalert%281%29"},
        {"HTTP://Example.Test/A", "duckduckgo", "HTTP://Example.Test/A"},
        {"file:///C:/notes.txt", "duckduckgo", std::nullopt},
        {"http://app.localhost/", "duckduckgo", std::nullopt},
        {"app.localhost", "duckduckgo", std::nullopt},
        {"app.localhost:80", "duckduckgo", std::nullopt},
        {" \t ", "duckduckgo", std::nullopt},
        {"", "duckduckgo", std::nullopt},
    };
    for (const auto& test : cases)
        EXPECT_EQ(browser_address_resolve(test.typed, test.engine), test.address) << test.typed;
}

TEST(BrowserAddress, TheEngineSettingIsAStringOrTheDefault) {
    EXPECT_EQ(search_engine_setting(Json::parse(R"({"searchEngine": "bing"})")), "bing");
    EXPECT_EQ(search_engine_setting(Json::parse(R"({"searchEngine": "Bing"})")), "Bing");
    // The setting keeps an unknown id as it stands; the fallback happens only in this lookup.
    EXPECT_EQ(search_engine_of("Bing").id, "duckduckgo");
    // A number, a null, an absent key and a document that is not an object all give the default.
    for (const char* settings : {R"({"searchEngine": 3})", R"({"searchEngine": null})", "{}", "[]"})
        EXPECT_EQ(search_engine_setting(Json::parse(settings)), "duckduckgo") << settings;
}
