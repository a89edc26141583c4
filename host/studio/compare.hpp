// studio_compare's work: reading two capture files and comparing their pixels. It blocks on the
// reads and decodes, so it runs on the blocking pool, never on the window's loop.
#pragma once

#include <cstddef>
#include <string>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::host {

// The largest capture file: 8,192 × 8,192 RGBA with its filter bytes, and room for a compressor
// that makes incompressible rows a little longer.
inline constexpr std::size_t capture_file_cap = 320u * 1024 * 1024;

// One of the three answer shapes, or a rejection. A `before` that cannot be read is the missing
// shape; an `after` that cannot be read, or either file failing to decode, is a rejection.
core::Result<core::Json> captures_compare(const std::string& before, const std::string& after);

}  // namespace corvanta::host
