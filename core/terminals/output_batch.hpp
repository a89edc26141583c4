// Terminal output waiting for the event loop, gathered per window and per session, so that a busy
// window gets one delivery for everything that arrived since the last, not one per read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::core {

class OutputBatch {
public:
    struct Part {
        std::string id;
        std::string data;
        // What the callers counted for the chunks, summed (the units the session is acknowledged in).
        std::uint64_t count = 0;
    };
    struct Window {
        std::string label;
        std::vector<Part> parts;
    };

    // Joins the chunk to what this session already has waiting, in order. Answers whether the
    // batch was empty before, that is whether the caller must arrange for it to be taken.
    bool append(std::string_view window, std::string_view id, std::string_view data, std::uint64_t count);

    bool empty() const { return m_windows.empty(); }

    // Takes everything. Within a window the sessions with the least waiting come first: an echo
    // of a key is a few bytes and must not queue behind a flood drawn in the same turn.
    std::vector<Window> take();

private:
    std::vector<Window> m_windows;
};

}  // namespace corvanta::core
