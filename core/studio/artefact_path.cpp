/*
 * Accepts a path only when its last steps match one of the two known files under ".corvanta", and
 * answers with the folder above them.
 */
#include "core/studio/artefact_path.hpp"

#include "core/studio/path_steps.hpp"

namespace corvanta::core {

const char* const k_artefact_read_refusal =
    "only a project's .corvanta/roblox.luau and .corvanta/captures/last-good.txt can be read this way";
const char* const k_artefact_write_refusal = "only a project's .corvanta/captures/last-good.txt can be written this way";

std::optional<std::string> artefact_path_guard(std::string_view path, ArtefactAccess access) {
    const auto found = plain_path_steps(path);
    if (!found)
        return std::nullopt;
    const std::vector<std::string_view>& steps = *found;
    std::size_t folder = 0;  // how many steps from the end ".corvanta" stands
    if (steps.back() == "last-good.txt" && steps.size() >= 3 && steps[steps.size() - 2] == "captures")
        folder = 3;
    else if (access == ArtefactAccess::Read && steps.back() == "roblox.luau" && steps.size() >= 2)
        folder = 2;
    // For "/p/.corvanta/captures/last-good.txt" there are 4 steps and `folder` is 3, so step 1
    // must be ".corvanta" and the answer is "/p".
    if (folder == 0 || steps[steps.size() - folder] != ".corvanta")
        return std::nullopt;
    return folder_of_steps(steps, steps.size() - folder);
}

}  // namespace corvanta::core
