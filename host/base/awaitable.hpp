// Asio's coroutine type. Its header in this Boost uses std::exchange without including <utility>.
#pragma once

#include <utility>

#include <boost/asio/awaitable.hpp>
