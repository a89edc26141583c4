// Chat frames to the window that shows the chat, ends of chats to every window.
#pragma once

#include <memory>

#include "app/application.hpp"
#include "host/chat/session.hpp"

namespace corvanta::app {

std::shared_ptr<host::ChatSink> chat_sink_make(Application& app);

}  // namespace corvanta::app
