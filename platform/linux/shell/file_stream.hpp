// A stream over one span of an opened file, for answers of the application's schemes.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>

#include "platform/files/served_file.hpp"

namespace corvanta::platform::linux_shell {

// Reads `length` bytes from `offset` and then ends, even where the file goes on. GIO runs its
// asynchronous reads on a thread of its own, so the webview's reads never touch the disk on the
// event loop. The caller owns the reference returned.
GInputStream* file_span_stream_new(std::shared_ptr<const ServedFile> file, std::uint64_t offset,
                                   std::uint64_t length);

}  // namespace corvanta::platform::linux_shell
