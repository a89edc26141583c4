// One input for the transcript line reader and the usage index reader, shared by the libFuzzer
// target and the unit test that replays seeds and their mutations. A fault aborts.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "core/usage/transcript_line.hpp"
#include "core/usage/usage_index.hpp"

namespace corvanta::fuzz {

inline int usage_line_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)core::usage_timestamp_parse(bytes);
    if (auto record = core::transcript_line_parse(core::transcript_line_trim(bytes))) {
        for (double count : {record->input, record->output, record->cache_write_5m, record->cache_write_1h,
                             record->cache_read})
            if (!std::isfinite(count) || count < 0)
                std::abort();
        if (record->model.empty() || record->model.front() == '<' || record->key.find('|') == std::string::npos)
            std::abort();
    }
    // Whatever the reader accepts is written, and what is written reads back to the same text.
    constexpr auto all_hours = std::numeric_limits<std::int64_t>::min();
    if (auto files = core::usage_index_read(bytes)) {
        auto once = core::usage_index_text(*files, all_hours);
        auto again = core::usage_index_read(once);
        if (!again)
            std::abort();
        auto twice = core::usage_index_text(*again, all_hours);
        auto third = core::usage_index_read(twice);
        if (!third || core::usage_index_text(*third, all_hours) != twice)
            std::abort();
    }
    return 0;
}

}  // namespace corvanta::fuzz
