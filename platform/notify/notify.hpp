// Desktop notifications with an action for their click.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/base/result.hpp"

namespace corvanta::platform {

inline constexpr const char* k_toast_identity = "com.quv.corvanta";

struct Toast {
    std::string title;  // plain text
    std::string body;   // the server's body markup, escaped by the caller
    std::optional<std::string> detail;  // a third line, markup as the body
};

// Runs on the notifications' own thread: hand the work on to the event loop.
using ToastActivated = std::function<void()>;
// Runs on the notifications' own thread: success, or the notification system's error.
using ToastShown = std::function<void(core::Result<void>)>;

// Any thread; never blocks: the exchange with the notification server runs on a thread of its
// own. `activated` runs when the user clicks the notification, at most once, and is dropped when
// the server closes it.
void toast_show(Toast toast, ToastActivated activated, ToastShown shown);

}  // namespace corvanta::platform
