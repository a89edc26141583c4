// Awaiting work that holds its thread: it runs on the blocking pool the caller hands in, and the
// coroutine resumes on its own executor when it is done.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "core/base/result.hpp"
#include "host/base/callback_await.hpp"

namespace corvanta::host {

// Runs one job on a thread of the blocking pool.
using BlockingRun = std::function<void(std::function<void()>)>;

// The work's answer, or the failure of the job itself (an exception it threw).
template <typename T, typename Work>
boost::asio::awaitable<core::Result<T>> blocking_await(BlockingRun run, Work work) {
    auto start = [run = std::move(run), work = std::move(work)](std::function<void(core::Result<T>)> done) mutable {
        run([work = std::move(work), done = std::move(done)]() mutable {
            core::Result<T> answer = core::fail("the task did not finish");
            try {
                answer = work();
            } catch (const std::exception& error) {
                answer = core::fail(error.what());
            }
            done(std::move(answer));
        });
    };
    auto waiting = callback_await<core::Result<T>>(std::move(start));
    co_return co_await std::move(waiting);
}

}  // namespace corvanta::host
