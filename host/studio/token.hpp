// The secret shared by the Studio link server and the installed Studio plugin.
#pragma once

#include <filesystem>
#include <string>

namespace corvanta::host {

// The stored token when usable, else a new one, written back atomically when the file differs.
// Never fails: a token that cannot be stored is used for this run after one error line.
std::string studio_token_load(const std::filesystem::path& path);

}  // namespace corvanta::host
