// Task commands whose one argument is a string the page must send.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "app/router.hpp"
#include "core/base/result.hpp"
#include "core/router/command_args.hpp"

namespace corvanta::app {

// `work` takes the argument named `key` and answers the call with what it awaits.
template <typename Work>
void add_string_task(Router& router, std::string_view name, std::string key, Work work) {
    router.add_async(name, [key = std::move(key), work = std::move(work)](
                               const CommandCall& call) -> boost::asio::awaitable<core::Result<core::Json>> {
        core::CommandArgs args(call.args, call.name);
        auto value = CORVANTA_CO_TRY(args.required_string(key));
        auto working = work(std::move(value));
        co_return co_await std::move(working);
    });
}

}  // namespace corvanta::app
