// The timer's handler is the one place that finishes a wait: the slot's answer only cuts the
// timer short, so an answer and a time-out that cross can never both be delivered.
#include "host/base/answer_wait.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

namespace corvanta::host {

namespace {

namespace asio = boost::asio;

struct Waiter {
    explicit Waiter(const asio::any_io_executor& executor) : strand(asio::make_strand(executor)), timer(strand) {}
    asio::strand<asio::any_io_executor> strand;
    asio::steady_timer timer;
    std::shared_ptr<AnswerSlot> slot;
    std::function<void(std::optional<core::Json>)> done;
};

}  // namespace

void answer_wait(const asio::any_io_executor& executor, std::shared_ptr<AnswerSlot> slot,
                 std::chrono::milliseconds limit, std::function<void(std::optional<core::Json>)> done) {
    auto waiter = std::make_shared<Waiter>(executor);
    waiter->slot = std::move(slot);
    waiter->done = std::move(done);
    asio::post(waiter->strand, [waiter, limit] {
        waiter->timer.expires_after(limit);
        waiter->timer.async_wait([waiter](const boost::system::error_code&) {
            auto done = std::move(waiter->done);
            done(waiter->slot->answer());
        });
        // Weak, so that a slot nobody settles does not keep its waiter alive after the time-out.
        std::weak_ptr<Waiter> weak = waiter;
        waiter->slot->on_settled([weak] {
            if (auto alive = weak.lock())
                asio::post(alive->strand, [alive] { alive->timer.cancel(); });
        });
    });
}

}  // namespace corvanta::host
