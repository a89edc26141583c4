/*
 * Compares linked folder paths as text, without asking the file system, and edits lists of them.
 * Adding and removing both go through link_path_equal, so they agree on which spellings mean one
 * folder. ".." is kept as an ordinary component and not resolved.
 */
#include "core/plugins/plugin_links.hpp"

#include <algorithm>

#include "core/base/utf8.hpp"

namespace corvanta::core {

namespace {

// The parts are views into the path that was parsed, which must outlive them. `rooted` keeps "/a"
// apart from "a", whose parts are the same.
struct PathParts {
    bool rooted = false;
    std::vector<std::string_view> parts;
    bool operator==(const PathParts&) const = default;
};

PathParts parts_of(std::string_view path) {
    PathParts parsed;
    parsed.rooted = !path.empty() && (path.front() == '/' || path.front() == '\\');
    std::size_t start = 0;
    // start may equal the size after a trailing separator; substr then gives an empty part, which
    // is dropped.
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".")
            parsed.parts.push_back(part);
        start = end + 1;
    }
    return parsed;
}

}  // namespace

bool link_path_equal(std::string_view a, std::string_view b) { return parts_of(a) == parts_of(b); }

// An equal path already there keeps its spelling: adding "/a/b/" to a list with "/a/b" changes
// nothing.
std::vector<std::string> plugin_links_add(std::vector<std::string> links, const std::string& key) {
    const bool present = std::any_of(links.begin(), links.end(),
                                     [&key](const std::string& link) { return link_path_equal(link, key); });
    if (!present)
        links.push_back(key);
    return links;
}

// Removes every equal path, not just the first. `removed` may be null; it is appended to, with the
// spellings from the list.
std::vector<std::string> plugin_links_remove(const std::vector<std::string>& links, std::string_view source,
                                             std::vector<std::string>* removed) {
    std::vector<std::string> kept;
    for (const std::string& link : links) {
        if (!link_path_equal(link, source))
            kept.push_back(link);
        else if (removed)
            removed->push_back(link);
    }
    return kept;
}

Json plugin_links_json(const std::vector<std::string>& links) {
    Json array = Json::array();
    for (const std::string& link : links)
        array.push_back(utf8_lossy(link));
    return array;
}

}  // namespace corvanta::core
