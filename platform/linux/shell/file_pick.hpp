// The toolkit's open-file and save-file dialogs, and the answer file that stands in for them in
// test runs.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "platform/shell/shell.hpp"

namespace corvanta::platform::linux_shell {

// Shows the dialog and returns; `done` runs on the event loop when the user answers it.
void file_dialog_show(GtkWindow* parent, const FileDialog& dialog, FileChosen done);

std::optional<std::string> file_answer_read(const std::string& answer_file, const FileDialog& dialog);

}  // namespace corvanta::platform::linux_shell
