// One request for a file of the asset scope, answered the same way by the asset scheme and the
// loopback media endpoint: the head from the shared rules, and the opened file when bytes follow.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/media/media_head.hpp"
#include "platform/files/served_file.hpp"
#include "platform/shell/asset_scope.hpp"

namespace corvanta::host {

struct MediaFileAnswer {
    core::MediaHead head;
    std::shared_ptr<const platform::ServedFile> file;  // set when `head.length` bytes follow
    // In place of `file`, bytes held in memory: `head.length` of them from `head.offset` follow.
    std::shared_ptr<const std::string> bytes;
};

// Blocks (it opens the file): run it on the blocking pool. A path outside the scope, or one whose
// file cannot be served as it is now (gone, not regular, reached through a link), answers 404.
MediaFileAnswer media_file_answer(const platform::AssetScope& scope, const std::string& path,
                                  std::optional<std::string_view> range);

}  // namespace corvanta::host
