// The new-plugin skeleton written into an empty folder: its two templates, the id taken from the
// folder's name and the display name made from it.
#pragma once

#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace corvanta::core {

// The templates as compiled in, with "@@ID@@" and "@@NAME@@" where the plugin's id and name go.
std::string_view skeleton_manifest_template();
std::string_view skeleton_code_template();

// The folder's own name when it is 1 to 64 characters, begins with a–z and holds only a–z, 0–9
// and "-"; else the sentence that asks for such a name.
Result<std::string> skeleton_id_check(std::string_view folder_name);

// The id with every "-" as a space and its first character upper case: my-clock → My clock.
std::string skeleton_display_name(std::string_view id);

// Every "@@ID@@" replaced by the id, then every "@@NAME@@" by the name.
std::string skeleton_fill(std::string_view text, std::string_view id, std::string_view name);

}  // namespace corvanta::core
