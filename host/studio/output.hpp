// The Studio output store: one per run, in memory only, shared by the link's handlers (which add
// batches) and the page commands (which read and clear faces).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/studio/output.hpp"

namespace corvanta::host {

class StudioOutputStore {
public:
    // Stores the batch under the place of the sending session's `view` (its lines marked with the
    // view's role) and answers the "studio:output" payload; nothing when the batch was dropped.
    // The batch is whole in the store before the answer is returned.
    std::optional<core::Json> batch_store(const core::Json& view, std::vector<core::StudioLine> lines,
                                          std::int64_t now);
    core::Json faces() const;
    core::Json face(std::string_view key, std::optional<std::uint64_t> lines) const;
    bool clear(std::string_view key);

private:
    std::atomic<std::uint64_t> m_writes{0};
    mutable std::mutex m_faces_lock;
    core::StudioFaces m_faces;
};

}  // namespace corvanta::host
