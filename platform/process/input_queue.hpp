// Input waiting for a terminal that is not taking it yet: bounded, written from the front in
// writes of any size, with an urgent lane that goes ahead of what is queued.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace corvanta::platform {

class InputQueue {
public:
    explicit InputQueue(std::size_t limit) : m_limit(limit) {}

    std::size_t size() const { return m_bytes.size() - m_front; }
    bool empty() const { return size() == 0; }

    // All of `bytes` or nothing: what is already queued keeps its place either way.
    bool push(std::string_view bytes) {
        if (bytes.size() > m_limit - std::min(m_limit, size()))
            return false;
        m_bytes.append(bytes);
        return true;
    }

    // Ahead of every byte queued in order, behind earlier urgent bytes, and never inside a
    // character of which some bytes have already been written. Accepted past the bound by
    // `urgent_room`: the urgent lane is what unsticks a terminal whose queue is full.
    bool push_urgent(std::string_view bytes, std::size_t urgent_room) {
        if (size() + bytes.size() > m_limit + urgent_room)
            return false;
        std::size_t at = m_front;
        if (m_written_inside_character)
            while (at < m_bytes.size() && (static_cast<unsigned char>(m_bytes[at]) & 0xC0) == 0x80)
                ++at;
        at = std::max(at, m_urgent_end);
        // Rebuilt rather than inserted into: g++ 12 warns falsely on string::insert here.
        std::string rest = m_bytes.substr(at);
        m_bytes.resize(at);
        m_bytes.append(bytes);
        m_bytes.append(rest);
        m_urgent_end = at + bytes.size();
        return true;
    }

    std::string_view front() const { return std::string_view(m_bytes).substr(m_front); }

    void consume(std::size_t count) {
        count = std::min(count, size());
        m_front += count;
        m_written_inside_character =
            m_front < m_bytes.size() && (static_cast<unsigned char>(m_bytes[m_front]) & 0xC0) == 0x80;
        m_urgent_end = std::max(m_urgent_end, m_front);
        // The written prefix goes once it outweighs what is left, so a long drain stays linear.
        if (m_front > 4096 && m_front * 2 > m_bytes.size()) {
            m_bytes.erase(0, m_front);
            m_urgent_end -= m_front;
            m_front = 0;
        }
        if (empty())
            clear();
    }

    void clear() {
        m_bytes.clear();
        if (m_bytes.capacity() > 65536)
            m_bytes.shrink_to_fit();
        m_front = 0;
        m_urgent_end = 0;
        m_written_inside_character = false;
    }

private:
    std::size_t m_limit;
    std::string m_bytes;
    std::size_t m_front = 0;       // bytes before this have been written
    std::size_t m_urgent_end = 0;  // urgent bytes not yet written end here
    bool m_written_inside_character = false;
};

}  // namespace corvanta::platform
