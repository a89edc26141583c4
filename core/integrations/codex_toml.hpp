// Corvanta's own tool server in Codex's TOML configuration: how things stand, and the install and
// removal as edits of the text itself, so that every byte outside our entry stays as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::core {

// The status object for the file's text (`text` holds the reading failure when it could not be
// read; a missing file is the empty text). `config_file` is also the name the messages use.
Json codex_own_status_of(const std::string& config_file, const std::string& exe, const Result<std::string>& text);

// The text with our entry in place of any old one; `shown` names the file in the messages.
Result<std::string> codex_own_installed(std::string_view text, const std::string& exe, const std::string& shown);

// The text without our entry; nothing when it holds none, so nothing need be written.
Result<std::optional<std::string>> codex_own_removed(std::string_view text, const std::string& shown);

}  // namespace corvanta::core
