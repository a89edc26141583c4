// `media_probe` on the disk: the file a media tile asks for, checked and described, and only its
// canonical path admitted to the window's asset scope.
#pragma once

#include <functional>
#include <string>

#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace corvanta::host {

// Adds one file, by its absolute path, to what the window may fetch; the shell's reason when it
// cannot.
using AssetAdmit = std::function<core::Result<void>(const std::string& path)>;

// A MediaReply. Nothing is opened: a FIFO or device under a media name answers ENOENT at once.
core::Json media_probe(const std::string& path, const AssetAdmit& admit);

}  // namespace corvanta::host
