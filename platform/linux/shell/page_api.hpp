// The script the shell puts into every page of its own scheme before the page's scripts run.
#pragma once

#include <string>

namespace corvanta::platform::linux_shell {

// Defines window.__CORVANTA__ for a page of the window `label`.
std::string page_api_script(const std::string& label, const std::string& page_scheme);

}  // namespace corvanta::platform::linux_shell
