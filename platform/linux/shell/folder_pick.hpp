// The toolkit's folder dialog, and the answer file that stands in for it in test runs.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace corvanta::platform::linux_shell {

// Modal; runs a nested event loop until the user closes the dialog.
std::optional<std::string> folder_dialog_run(GtkWindow* parent, const std::string& title, const std::string& start);

std::optional<std::string> folder_answer_read(const std::string& answer_file, const std::string& title,
                                              const std::string& start);

}  // namespace corvanta::platform::linux_shell
