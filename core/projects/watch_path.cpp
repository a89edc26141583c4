// Path texts split into components on "/" the way the file system reads them.
#include "core/projects/watch_path.hpp"

#include <vector>

namespace corvanta::core {

namespace {

// Cuts a path on "/" into its components, leaving out empty and "." ones and keeping each one's
// offset in the text. watch_path_key joins the components into one normal form, while
// watch_path_split uses the last one's offset to take the folder as written. The component texts
// are views into the caller's path, so both functions copy what they return.
struct Component {
    std::size_t start;
    std::string_view text;
};

std::vector<Component> components(std::string_view path) {
    std::vector<Component> found;
    std::size_t at = 0;
    while (at < path.size()) {
        // Without a further "/" the end of the text closes the component, and the step past it
        // ends the loop.
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view text = path.substr(at, end - at);
        if (!text.empty() && text != ".")
            found.push_back({at, text});
        at = end + 1;
    }
    return found;
}

}  // namespace

std::string watch_path_key(std::string_view path) {
    const bool rooted = path.starts_with('/');
    const auto found = components(path);
    if (found.empty())
        return std::string(rooted ? "/" : path.empty() ? "" : ".");
    std::string key;
    for (const Component& component : found) {
        // "a//./b/" becomes "a/b", and "//a" becomes "/a".
        if (rooted || !key.empty())
            key += '/';
        key += component.text;
    }
    return key;
}

std::optional<WatchPathSplit> watch_path_split(std::string_view path) {
    const auto found = components(path);
    const bool rooted = path.starts_with('/');
    if (found.empty() || (!rooted && found.size() == 1))
        return std::nullopt;
    const Component& last = found.back();
    std::string folder(path.substr(0, last.start));
    const std::size_t kept = folder.find_last_not_of('/');
    // When only slashes stand before the last component, as in "//a", the folder is "/".
    folder.resize(kept == std::string::npos ? 1 : kept + 1);
    return WatchPathSplit{std::move(folder), last.text == ".." ? std::string() : std::string(last.text)};
}

}  // namespace corvanta::core
