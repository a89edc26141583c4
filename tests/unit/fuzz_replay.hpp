// Replays a fuzz entry over its seed corpus and many deterministic mutations of each seed, so
// every run exercises what the libFuzzer target explores where that compiler exists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::test {

inline std::vector<std::string> fuzz_seeds(std::string_view corpus) {
    std::vector<std::string> found;
    const std::filesystem::path folder =
        std::filesystem::path(CORVANTA_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / std::string(corpus);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        found.push_back(text.str());
    }
    return found;
}

// Byte flips, the entry's own fragments, cuts and repeats: the faults a hand-edited file has.
inline std::string fuzz_mutate(std::string text, std::mt19937& random, std::span<const std::string> fragments) {
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < edits; ++i) {
        const std::size_t at = text.empty() ? 0 : random() % text.size();
        switch (random() % 5) {
        case 0:
            if (!text.empty())
                text[at] = static_cast<char>(random());
            break;
        case 1:
            text.insert(at, fragments[random() % fragments.size()]);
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

// Every seed, then 3000 mutations of it; the number of seeds found is returned for the caller's check.
inline std::size_t fuzz_replay(std::string_view corpus, std::span<const std::string> fragments,
                               const std::function<void(const std::string&)>& one) {
    const auto seeds = fuzz_seeds(corpus);
    std::mt19937 random(20261216);
    for (const auto& seed : seeds) {
        one(seed);
        for (int round = 0; round < 3000; ++round)
            one(fuzz_mutate(seed, random, fragments));
    }
    return seeds.size();
}

// The entry point's own signature, for a string.
template <int (*Entry)(const std::uint8_t*, std::size_t)>
void fuzz_one(const std::string& input) {
    Entry(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

}  // namespace corvanta::test
