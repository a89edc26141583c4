// The text of an application-wide shortcut (Ctrl+Alt+D): checked and brought to one normal form
// before the global-shortcut facility sees it, or the sentence the settings page shows instead.
#pragma once

#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace corvanta::core {

// Modifiers in the order they first appear, then the key, joined by "+" (Control+Shift+K); the
// error is the sentence for the user.
Result<std::string> shortcut_parse(std::string_view text);

// F1 … F24, with f allowed; no leading zero.
bool fkey_name_check(std::string_view text);

}  // namespace corvanta::core
