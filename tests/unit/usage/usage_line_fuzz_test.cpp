// The transcript line and usage index fuzz entry over its seeds and many deterministic mutations
// of them, so every run exercises what the libFuzzer target explores where that compiler exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fuzz/usage_line_entry.hpp"

namespace {

std::vector<std::string> seeds() {
    std::vector<std::string> found;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(CORVANTA_SOURCE_DIR) + "/tests/fuzz/corpus/usage_line")) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        found.push_back(text.str());
    }
    return found;
}

std::string mutate(std::string text, std::mt19937& random) {
    static const std::string fragments[] = {"{", "}", "[", "]", "\"", ",", ":", "null", "1.5", "-1", "1e400",
                                            "-0", "01", "\\u0000", "\xC2\xA0", "\xE3\x80\x80", "\xC3", "\xFF",
                                            "18446744073709551616", "\"usage\":{},", "+", "Z", "-04:30"};
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < edits; ++i) {
        const std::size_t at = text.empty() ? 0 : random() % text.size();
        switch (random() % 5) {
        case 0:
            if (!text.empty())
                text[at] = static_cast<char>(random());
            break;
        case 1: text.insert(at, fragments[random() % std::size(fragments)]); break;
        case 2: text.erase(at, random() % 16); break;
        case 3: text.insert(at, text.substr(at, random() % 64)); break;
        default: text.resize(at);
        }
    }
    return text;
}

void one(const std::string& input) {
    corvanta::fuzz::usage_line_one(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

TEST(UsageLineFuzz, SeedsAndMutationsNeverFault) {
    const auto corpus = seeds();
    ASSERT_GE(corpus.size(), 3u);
    std::mt19937 random(20261216);
    for (const auto& seed : corpus) {
        one(seed);
        for (int round = 0; round < 3000; ++round)
            one(mutate(seed, random));
    }
    one("{\"usage\":" + std::string(100000, '[') + std::string(100000, ']') + "}");
}

}  // namespace
