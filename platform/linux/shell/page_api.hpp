// The script the shell puts into every page of its own scheme before the page's scripts run.
#pragma once

#include <string>

namespace corvanta::platform::linux_shell {

// A fresh secret for one window: the page API sends it with every call, and a call without it
// (from a sub-frame, which never gets the page API) is refused.
std::string page_call_key_make();

enum class PageConsole { Keep, Forward };

// Defines window.__CORVANTA__ for the top frame of a page of the window `label`, with the media
// endpoint's base address (empty for none); with Forward the page's console and uncaught errors
// also go to the host.
std::string page_api_script(const std::string& label, const std::string& key, const std::string& media_endpoint,
                            PageConsole console);

}  // namespace corvanta::platform::linux_shell
