// File choice through GtkFileChooserNative, shown and answered through its "response" signal so
// that no nested loop runs while the user decides.
#include "platform/linux/shell/file_pick.hpp"

#include <fstream>

namespace corvanta::platform::linux_shell {

namespace {

// Carried as the signal's user data: file_dialog_show makes it, and on_response takes back both
// the dialog reference and the callback before deleting it.
struct Pending {
    GtkFileChooserNative* dialog;
    FileChosen done;
};

// Any response but accept, and an accept that yields no local file name, reaches `done` as an
// empty optional. The name is copied before GLib's buffer is freed.
void on_response(GtkNativeDialog* native, gint response, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    std::optional<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))) {
            chosen = name;
            g_free(name);
        }
    }
    // The callback leaves the record, and the dialog and record are released, before it runs. It
    // may therefore open another dialog, and nothing here touches `pending` after it.
    FileChosen done = std::move(pending->done);
    g_object_unref(pending->dialog);
    delete pending;
    done(std::move(chosen));
}

}  // namespace

void file_dialog_show(GtkWindow* parent, const FileDialog& dialog, FileChosen done) {
    const bool saving = dialog.action == FileDialog::Action::Save;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        dialog.title.c_str(), parent, saving ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        saving ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    // A start folder that no longer exists is passed over, which leaves the toolkit's own choice
    // of folder.
    if (!dialog.start.empty() && g_file_test(dialog.start.c_str(), G_FILE_TEST_IS_DIR))
        gtk_file_chooser_set_current_folder(chooser, dialog.start.c_str());
    for (const FileFilter& named : dialog.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, named.name.c_str());
        for (const std::string& pattern : named.patterns)
            gtk_file_filter_add_pattern(filter, pattern.c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference; the first is chosen
    }
    if (saving) {
        // The replace question is the dialog's; the caller never replaces a file anyway.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_current_name(chooser, dialog.name.c_str());
    }
    // From here the record has no owner but the signal connection, so it is made just before the
    // dialog can be answered.
    auto* pending = new Pending{native, std::move(done)};
    g_signal_connect(native, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

// Appends the question to the ".asked" file, then reads the first line of the answer file. Each
// call starts at the top again, so a repeated question gets the same answer; a missing file or an
// empty first line counts as a cancelled dialog.
std::optional<std::string> file_answer_read(const std::string& answer_file, const FileDialog& dialog) {
    std::ofstream(answer_file + ".asked", std::ios::app) << dialog.title << '\t' << dialog.start << '\t'
                                                         << dialog.name << '\n';
    std::ifstream answers(answer_file);
    std::string line;
    if (!std::getline(answers, line) || line.empty())
        return std::nullopt;
    return line;
}

}  // namespace corvanta::platform::linux_shell
