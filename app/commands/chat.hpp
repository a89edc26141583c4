// Chat commands: open a chat, send a turn, stop a turn, answer a permission ask, close.
#pragma once

#include "app/application.hpp"

namespace corvanta::app {

void chat_commands_add(Router& router, Application& app);

// The answer to "always" with a suggestion the agent did not offer for that ask.
std::string chat_suggestion_refused_text(std::string_view request_id);

// Reached directly by the integration tests, which have no page.
core::Result<core::Json> chat_create(Application& app, const CommandCall& call);
boost::asio::awaitable<core::Result<core::Json>> chat_send(Application& app, const CommandCall& call);
boost::asio::awaitable<core::Result<core::Json>> chat_interrupt(Application& app, const CommandCall& call);
boost::asio::awaitable<core::Result<core::Json>> chat_permit(Application& app, const CommandCall& call);
core::Result<core::Json> chat_close(Application& app, const CommandCall& call);

}  // namespace corvanta::app
