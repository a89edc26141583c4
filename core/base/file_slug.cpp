// Slugs by bytes: every byte of a non-ASCII character is "other", so a whole character, or a run
// of them, still collapses into one "-".
#include "core/base/file_slug.hpp"

#include <array>

#include "core/base/ascii.hpp"

namespace corvanta::core {

namespace {

constexpr std::size_t k_slug_limit = 48;

// Windows refuses these as file names whatever their extension; folders are shared across systems.
bool device_name(std::string_view stem) {
    static constexpr std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
    for (std::string_view name : plain)
        if (stem == name)
            return true;
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' &&
           stem[3] <= '9';
}

}  // namespace

std::optional<std::string> file_slug(std::string_view name, std::string_view suffix) {
    std::string stem;
    for (char c : name) {
        if (stem.size() >= k_slug_limit)
            break;
        if (ascii_alnum(c))
            stem += ascii_lower(c);
        else if (!stem.empty() && stem.back() != '-')
            stem += '-';
    }
    while (!stem.empty() && stem.back() == '-')
        stem.pop_back();
    if (stem.empty())
        return std::nullopt;
    if (device_name(stem))
        stem += suffix;
    return stem;
}

}  // namespace corvanta::core
