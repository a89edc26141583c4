/*
 * Checks the file name first, then looks from the root down for the first ".corvanta/captures"
 * pair with something below it.
 */
#include "core/studio/capture_path.hpp"

#include "core/studio/path_steps.hpp"

namespace corvanta::core {

const char* const k_capture_path_refusal = "captures are written only inside a project's .corvanta/captures folder";

std::optional<std::string> capture_path_guard(std::string_view path) {
    constexpr std::string_view extension = ".png";
    if (!path.ends_with(extension))
        return std::nullopt;
    const auto steps = plain_path_steps(path);
    // The name needs a character before the extension: ".png" alone is refused, "a.png" passes.
    if (!steps || steps->back().size() <= extension.size())
        return std::nullopt;
    // The file lies below the captures folder, at any depth.
    for (std::size_t at = 0; at + 2 < steps->size(); ++at)
        if ((*steps)[at] == ".corvanta" && (*steps)[at + 1] == "captures")
            return folder_of_steps(*steps, at);
    return std::nullopt;
}

}  // namespace corvanta::core
