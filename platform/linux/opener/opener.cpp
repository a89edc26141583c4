// The opener on GIO: the default handlers of freedesktop MIME associations (mimeapps.list), each
// started in a session of its own and reaped by the event loop.
#include "platform/opener/opener.hpp"

#include <gdk/gdk.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string_view>

#include "core/base/ascii.hpp"
#include "platform/linux/process/loop_reap.hpp"

namespace corvanta::platform {

namespace {

// Types whose default handler runs the file rather than showing it.
constexpr const char* k_program_types[] = {
    "application/x-desktop",         "application/x-executable",       "application/x-sharedlib",
    "application/x-pie-executable",  "application/x-shellscript",      "application/x-ms-dos-executable",
    "application/x-msdownload",      "application/x-msi",              "application/x-ms-shortcut",
    "application/x-java-archive",    "application/vnd.appimage",       "application/x-perl",
    "application/x-python-bytecode", "text/x-python",                   "application/x-ruby",
};

// Drops one reference, not necessarily the object, so a GOwned must be given a reference its
// holder owns, never a borrowed pointer.
template <typename T>
struct GObjectFree {
    void operator()(T* object) const {
        if (object)
            g_object_unref(object);
    }
};
template <typename T>
using GOwned = std::unique_ptr<T, GObjectFree<T>>;

// Takes over `error`: the message is copied out before the clear frees it, and a null error yields
// the fixed text.
std::string error_take(GError* error) {
    std::string text = error && error->message ? error->message : "the file could not be opened";
    g_clear_error(&error);
    return text;
}

// Runs in the new child before exec, so it may do nothing but async-signal-safe work.
void own_session(gpointer) { ::setsid(); }

// G_SPAWN_DO_NOT_REAP_CHILD leaves the child for this process to wait on, so its pid goes to the
// loop's reaper.
void launched(GDesktopAppInfo*, GPid pid, gpointer) { loop_reap(pid); }

core::Result<void> launch(GAppInfo* handler, const char* uri) {
    GOwned<GAppLaunchContext> context;
    // Without a display the context stays null, which both launch calls accept.
    if (GdkDisplay* display = gdk_display_get_default())
        context.reset(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
    // A one-element list on the stack is enough because the launch calls only read it; the cast is
    // there because GList data is not const.
    GList uris{const_cast<char*>(uri), nullptr, nullptr};
    GError* error = nullptr;
    gboolean started = FALSE;
    if (G_IS_DESKTOP_APP_INFO(handler)) {
        // A session of its own, so that a signal to the dashboard's group never reaches the
        // browser or file manager, and reaped here rather than left to whoever adopts it.
        started = g_desktop_app_info_launch_uris_as_manager(
            G_DESKTOP_APP_INFO(handler), &uris, context.get(),
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), own_session, nullptr,
            launched, nullptr, &error);
    } else {
        // Other kinds of GAppInfo offer no hook for child setup or the pid, so neither own_session
        // nor launched takes part here.
        started = g_app_info_launch_uris(handler, &uris, context.get(), &error);
    }
    if (!started)
        return core::fail(error_take(error));
    return {};
}

// Relies on the type, name, content type and mode that path_open asks for. An execute bit of any
// class decides first: 0755 & 0111 is 0111, a program, while 0644 & 0111 is 0 and leaves the
// answer to the name and content type.
bool runs_as_program(GFileInfo* info) {
    const guint32 mode = g_file_info_get_attribute_uint32(info, G_FILE_ATTRIBUTE_UNIX_MODE);
    if (g_file_info_get_file_type(info) == G_FILE_TYPE_REGULAR && (mode & 0111) != 0)
        return true;
    const char* name = g_file_info_get_name(info);
    if (name) {
        std::string_view text(name);
        // The size test keeps the subtraction from wrapping on short names; for "tool.desktop", 12
        // characters, the tail starts at 4.
        if (text.size() >= 8 && core::ascii_equal_folded(text.substr(text.size() - 8), ".desktop"))
            return true;
    }
    const char* type = g_file_info_get_content_type(info);
    if (!type)
        return false;
    for (const char* program_type : k_program_types) {
        // Matches subtypes of the listed types too, not just the exact names.
        if (g_content_type_is_a(type, program_type))
            return true;
    }
    return false;
}

// Carried through both asynchronous steps as their user data. Each callback takes it back into a
// unique_ptr first, so every return frees it, and `opened` is called once, at whichever step ends
// the job.
struct PathJob {
    PathOpened opened;
    GOwned<GFile> target;
};

void handler_found(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PathJob> job(static_cast<PathJob*>(data));
    GError* error = nullptr;
    GOwned<GAppInfo> handler(g_file_query_default_handler_finish(G_FILE(source), result, &error));
    if (!handler) {
        job->opened(core::fail(error_take(error)));
        return;
    }
    // The target may be the folder that info_read put in place of the file. The string is ours to
    // free once the launch has returned.
    char* uri = g_file_get_uri(job->target.get());
    core::Result<void> started = launch(handler.get(), uri);
    g_free(uri);
    job->opened(std::move(started));
}

void info_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PathJob> job(static_cast<PathJob*>(data));
    GError* error = nullptr;
    GOwned<GFileInfo> info(g_file_query_info_finish(G_FILE(source), result, &error));
    if (!info) {
        job->opened(core::fail(error_take(error)));
        return;
    }
    // Directories are left out first, since one named "notes.desktop" would pass the name test. A
    // program is not started; its folder is opened instead, so a script "/srv/run.sh" with mode
    // 0755 opens "/srv".
    if (g_file_info_get_file_type(info.get()) != G_FILE_TYPE_DIRECTORY && runs_as_program(info.get())) {
        GFile* folder = g_file_get_parent(job->target.get());
        if (folder)
            job->target.reset(folder);
    }
    // Read before the call, because arguments have no fixed order of evaluation and release()
    // empties `job`.
    GFile* target = job->target.get();
    g_file_query_default_handler_async(target, G_PRIORITY_DEFAULT, nullptr, &handler_found, job.release());
}

}  // namespace

// Finishes before returning, unlike path_open. The scheme is an interned string of GLib's, so it
// is not freed.
core::Result<void> address_open(const std::string& address) {
    const char* scheme = g_uri_peek_scheme(address.c_str());
    if (!scheme)
        return core::fail("the address has no scheme");
    GOwned<GAppInfo> handler(g_app_info_get_default_for_uri_scheme(scheme));
    if (!handler)
        return core::fail(std::string("no program is registered for ") + scheme + " addresses");
    return launch(handler.get(), address.c_str());
}

// Returns at once; even a missing file is reported through `opened`, later, from the event loop.
void path_open(const std::string& path, PathOpened opened) {
    auto job = std::make_unique<PathJob>();
    job->opened = std::move(opened);
    job->target.reset(g_file_new_for_path(path.c_str()));
    GFile* file = job->target.get();
    g_file_query_info_async(file,
                            G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_NAME
                            "," G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE "," G_FILE_ATTRIBUTE_UNIX_MODE,
                            G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT, nullptr, &info_read, job.release());
}

}  // namespace corvanta::platform
