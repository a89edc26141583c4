// The running hook endpoint as the rest of the dashboard sees it: set once, after the bind.
#pragma once

#include <cstdint>
#include <memory>

namespace corvanta::host {

struct HookState;

struct HooksHandle {
    std::shared_ptr<HookState> state;
    std::uint16_t port = 0;
};

}  // namespace corvanta::host
