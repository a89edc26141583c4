/*
 * Checks a path against the scope, opens it and pairs the head with the open file.
 */
#include "host/media/media_file.hpp"

namespace corvanta::host {

MediaFileAnswer media_file_answer(const platform::AssetScope& scope, const std::string& path,
                                  std::optional<std::string_view> range) {
    if (!scope.has(path))
        return {core::media_not_found(), nullptr};
    auto opened = platform::ServedFile::open(path);
    if (!opened)
        return {core::media_not_found(), nullptr};
    auto file = std::make_shared<const platform::ServedFile>(std::move(*opened));
    // Sized from the open file, not the path, so head and bytes describe the same file.
    core::MediaHead head = core::media_head(path, file->size(), range);
    // No bytes follow, so the answer doesn't keep the file open.
    if (head.length == 0)
        file.reset();
    return {std::move(head), std::move(file)};
}

}  // namespace corvanta::host
