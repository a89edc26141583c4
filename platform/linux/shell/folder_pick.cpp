// Folder choice through GtkFileChooserNative, so a desktop portal's dialog is used where there is one.
#include "platform/linux/shell/folder_pick.hpp"

#include <fstream>

namespace corvanta::platform::linux_shell {

// Blocks its caller while other events go on being handled, so state read before the call may have
// changed when it returns. Cancelling, closing or a choice without a local path gives an empty
// optional.
std::optional<std::string> folder_dialog_run(GtkWindow* parent, const std::string& title, const std::string& start) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), parent,
                                                               GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select",
                                                               "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    if (!start.empty())
        gtk_file_chooser_set_current_folder(chooser, start.c_str());
    std::optional<std::string> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
            chosen = name;
            g_free(name);
        }
    }
    g_object_unref(dialog);
    return chosen;
}

// Logs title and start folder to the ".asked" file, then answers with the answer file's first
// line. The temporary stream closes at the end of its statement, so the question is written out
// before the answer is read. No file or an empty line means cancelled.
std::optional<std::string> folder_answer_read(const std::string& answer_file, const std::string& title,
                                              const std::string& start) {
    std::ofstream(answer_file + ".asked", std::ios::app) << title << '\t' << start << '\n';
    std::ifstream answers(answer_file);
    std::string line;
    if (!std::getline(answers, line) || line.empty())
        return std::nullopt;
    return line;
}

}  // namespace corvanta::platform::linux_shell
