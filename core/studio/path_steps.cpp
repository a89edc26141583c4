/*
 * Splits an absolute path into steps and joins leading steps back into a folder; the steps are
 * views, so the path's text must outlive them.
 */
#include "core/studio/path_steps.hpp"

#include <algorithm>

namespace corvanta::core {

std::optional<std::vector<std::string_view>> plain_path_steps(std::string_view path) {
    if (path.size() < 2 || path.front() != '/' || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::vector<std::string_view> steps;
    // `<=` lets a final slash be seen: "/a/" reaches start 3, reads an empty step and is refused,
    // while "/a" ends the loop.
    for (std::size_t start = 1; start <= path.size();) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view step = path.substr(start, slash - start);
        if (step.empty() || step == "." || step == "..")
            return std::nullopt;
        steps.push_back(step);
        start = slash + 1;
    }
    return steps;
}

std::string folder_of_steps(const std::vector<std::string_view>& steps, std::size_t count) {
    std::string folder;
    for (std::size_t at = 0; at < count && at < steps.size(); ++at)
        folder += "/" + std::string(steps[at]);
    return folder.empty() ? std::string("/") : folder;
}

}  // namespace corvanta::core
