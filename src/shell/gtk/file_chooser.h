// The native open and save dialogs. UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "shell/native_shell.h"

namespace brevault::gtk {

enum class ChooserKind { kOpenFile, kOpenFiles, kOpenFolder, kSaveFile };

// Runs the dialog modally over `parent` (may be null) and returns the chosen local paths, none
// when the user cancelled.
std::vector<std::string> RunFileChooser(GtkWindow* parent, ChooserKind kind,
                                        const FileDialogOptions& options);

}  // namespace brevault::gtk
