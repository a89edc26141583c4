// Terminal output to the window that shows the session, ends of sessions to every window.
#pragma once

#include <memory>

#include "app/application.hpp"
#include "host/terminals/session.hpp"

namespace corvanta::app {

std::shared_ptr<host::TermSink> term_sink_make(Application& app);

}  // namespace corvanta::app
