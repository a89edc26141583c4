// Terminal output gathered for one delivery.
#include "core/terminals/output_batch.hpp"

#include <algorithm>

namespace corvanta::core {

bool OutputBatch::append(std::string_view window, std::string_view id, std::string_view data, std::uint64_t count) {
    // Read before the insert below, after which the list is never empty.
    const bool was_empty = m_windows.empty();
    auto into = std::find_if(m_windows.begin(), m_windows.end(), [&](const Window& w) { return w.label == window; });
    if (into == m_windows.end())
        into = m_windows.insert(m_windows.end(), Window{std::string(window), {}});
    auto part = std::find_if(into->parts.begin(), into->parts.end(), [&](const Part& p) { return p.id == id; });
    if (part == into->parts.end())
        part = into->parts.insert(into->parts.end(), Part{std::string(id), {}, 0});
    part->data.append(data);
    part->count += count;
    return was_empty;
}

std::vector<OutputBatch::Window> OutputBatch::take() {
    std::vector<Window> taken;
    // The swap leaves the batch empty, so the next append answers true and its caller arranges
    // another delivery.
    taken.swap(m_windows);
    // The size compared is bytes of data, not `count`. Being stable, the sort keeps sessions with
    // equal sizes in the order they first arrived.
    for (Window& window : taken)
        std::stable_sort(window.parts.begin(), window.parts.end(),
                         [](const Part& a, const Part& b) { return a.data.size() < b.data.size(); });
    return taken;
}

}  // namespace corvanta::core
