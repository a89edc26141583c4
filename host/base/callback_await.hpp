// Awaiting a callback-style operation from a coroutine: the operation may call back on any thread,
// and the coroutine resumes on its own executor, so no thread is held while it waits.
#pragma once

#include <memory>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "host/base/awaitable.hpp"

namespace corvanta::host {

// `start` receives the completion (a callable taking T) and must call it exactly once.
//
// With g++ 12 a temporary that needs destroying must not stand inside a co_await expression (it
// may be destroyed twice): callers name the operation first, then await the named one.
template <typename T, typename Start>
boost::asio::awaitable<T> callback_await(Start start) {
    auto initiation = [start = std::move(start)](auto handler) mutable {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        start([shared](T value) {
            auto executor = boost::asio::get_associated_executor(*shared);
            boost::asio::post(executor, [shared, value = std::move(value)]() mutable { (*shared)(std::move(value)); });
        });
    };
    co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(T)>(
        std::move(initiation), boost::asio::use_awaitable);
}

}  // namespace corvanta::host
