// The settings fuzz entry over its seed corpus and many deterministic mutations of it, so every
// run exercises what the libFuzzer target explores where that compiler exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fuzz/agent_settings_entry.hpp"

namespace {

std::vector<std::string> seeds() {
    std::vector<std::string> found;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(CORVANTA_SOURCE_DIR) + "/tests/fuzz/corpus/agent_settings")) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        found.push_back(text.str());
    }
    return found;
}

// The faults of a hand-edited settings file, and entries that almost look like ours.
std::string mutate(std::string text, std::mt19937& random) {
    static const std::string fragments[] = {
        "{", "}", "[", "]", "\"", ",", ":", "null", "1e400", "-", "\\u0000", "\\ud800", "\xEF\xBB\xBF", "\xC3", "\xFF",
        "\xC2\xA0", std::string(1, '\0'), "9223372036854775808", "\"hooks\":", "\"CORVANTA_TILE\"",
        "http://127.0.0.1:", "/hook", "65536", "\"type\":\"http\"",
    };
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < edits; ++i) {
        const std::size_t at = text.empty() ? 0 : random() % text.size();
        switch (random() % 5) {
        case 0:
            if (!text.empty())
                text[at] = static_cast<char>(random());
            break;
        case 1:
            text.insert(at, fragments[random() % std::size(fragments)]);
            break;
        case 2:
            text.erase(at, random() % 16);
            break;
        case 3:
            text.insert(at, text.substr(at, random() % 64));
            break;
        default:
            text.resize(at);
        }
    }
    return text;
}

void one(const std::string& input) {
    corvanta::fuzz::agent_settings_one(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

TEST(AgentSettingsFuzz, SeedsAndMutationsNeverFault) {
    const auto corpus = seeds();
    ASSERT_GE(corpus.size(), 3u);
    std::mt19937 random(20261216);
    for (const auto& seed : corpus) {
        one(seed);
        for (int round = 0; round < 3000; ++round)
            one(mutate(seed, random));
    }
    one(std::string(100000, '['));
    one("{\"a\":" + std::string(255, '[') + std::string(255, ']') + "}");
    one("{\"hooks\": {\"Stop\": [{\"hooks\": [" + std::string(5000, '{') + "]}]}}");
}

}  // namespace
