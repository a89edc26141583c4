#include "core/studio/capture_path.hpp"

#include <vector>

namespace corvanta::core {

const char* const k_capture_path_refusal = "captures are written only inside a project's .corvanta/captures folder";

std::optional<std::string> capture_path_guard(std::string_view path) {
    constexpr std::string_view extension = ".png";
    if (path.size() < 2 || path.front() != '/' || path.find('\0') != std::string_view::npos ||
        !path.ends_with(extension))
        return std::nullopt;
    std::vector<std::string_view> steps;
    for (std::size_t start = 1; start <= path.size();) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view step = path.substr(start, slash - start);
        // An empty step (a doubled or final "/") is refused with the dot steps: each would make
        // the text name a place other than the one it reads as.
        if (step.empty() || step == "." || step == "..")
            return std::nullopt;
        steps.push_back(step);
        start = slash + 1;
    }
    if (steps.back().size() <= extension.size())
        return std::nullopt;
    // The file lies below the captures folder, at any depth.
    for (std::size_t at = 0; at + 2 < steps.size(); ++at)
        if (steps[at] == ".corvanta" && steps[at + 1] == "captures") {
            std::string guard;
            for (std::size_t before = 0; before < at; ++before)
                guard += "/" + std::string(steps[before]);
            return guard.empty() ? std::string("/") : guard;
        }
    return std::nullopt;
}

}  // namespace corvanta::core
