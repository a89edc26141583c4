// Change notification for one folder: changed paths reach a handler on the watch's own thread
// until the watcher is dropped.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"

namespace corvanta::platform {

enum class WatchScope { Subtree, FolderOnly };

// One batch from the watch: changed paths (the watched folder joined with the changed entry's
// relative name; the folder itself when it changed), or an error of the watch itself (changes were
// lost, a new sub-folder could not be watched).
struct WatchReport {
    std::vector<std::filesystem::path> paths;
    std::optional<std::string> error;
};

using WatchHandler = std::function<void(const WatchReport&)>;

class Watcher {
public:
    // Starts watching before it returns: a change made after that is reported. A subtree watch
    // follows new sub-folders as they appear and never follows a link to a folder; sub-folders it
    // may not read are left out. Fails with the system's reason when the folder cannot be watched
    // or the system's watch limit leaves part of the subtree unwatched.
    static core::Result<std::unique_ptr<Watcher>> start(const std::filesystem::path& folder, WatchScope scope,
                                                        WatchHandler handler);

    // Stops the watch: once this returns the handler is not called again (when the handler itself
    // drops its watcher, its thread ends as soon as the handler returns).
    virtual ~Watcher() = default;

    // False once the watched folder itself is gone (removed, moved away, unmounted): a folder made
    // again at the same path needs a new watch.
    virtual bool watching() const = 0;
};

}  // namespace corvanta::platform
