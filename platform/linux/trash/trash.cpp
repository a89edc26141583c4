// GIO's trash follows the freedesktop.org layout (files/ and info/*.trashinfo under the user's
// data folder, or the volume's own .Trash-uid) and never deletes when it cannot trash.
#include "platform/trash/trash.hpp"

#include <string>

#include <gio/gio.h>

namespace corvanta::platform {

core::Result<void> trash_put(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const gboolean trashed = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (trashed)
        return {};
    std::string reason = error && error->message ? error->message : "the Trash refused it";
    if (error)
        g_error_free(error);
    return core::fail(std::move(reason));
}

}  // namespace corvanta::platform
