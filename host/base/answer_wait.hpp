// Waiting for a page's answer without holding a runtime thread: long page waits (up to half an
// hour) must not take a worker away from the other requests.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>

#include "core/base/json.hpp"
#include "host/base/pending_replies.hpp"

namespace corvanta::host {

// `done` runs once on `executor`: with the answer, or with nothing when the slot closed or
// `limit` passed first.
void answer_wait(const boost::asio::any_io_executor& executor, std::shared_ptr<AnswerSlot> slot,
                 std::chrono::milliseconds limit, std::function<void(std::optional<core::Json>)> done);

inline void answer_wait(boost::asio::io_context& io, std::shared_ptr<AnswerSlot> slot, std::chrono::milliseconds limit,
                        std::function<void(std::optional<core::Json>)> done) {
    answer_wait(io.get_executor(), std::move(slot), limit, std::move(done));
}

}  // namespace corvanta::host
