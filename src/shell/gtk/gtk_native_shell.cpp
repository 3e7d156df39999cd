/*
 * Implements the GTK native shell's file and question dialogs. Every dialog runs on the UI thread
 * through ui_.Run, whose lambda writes a local result that is read once Run returns. The
 * single-path methods keep the first chosen path and return an empty string when nothing was
 * chosen.
 */
#include "shell/gtk/gtk_native_shell.h"

#include "shell/gtk/question_dialog.h"

namespace brevault::gtk {

std::vector<std::string> GtkNativeShell::Choose(ChooserKind kind,
                                                const FileDialogOptions& options) {
  std::vector<std::string> paths;
  // When the window closes first the caller gets nothing, as if the user had cancelled.
  ui_.Run([&] { paths = RunFileChooser(window_, kind, options); });
  return paths;
}

std::string GtkNativeShell::ChooseOne(ChooserKind kind, const FileDialogOptions& options) {
  std::vector<std::string> paths = Choose(kind, options);
  // Only kOpenFiles turns on multiple selection, so the other kinds lose nothing by keeping the
  // first path.
  return paths.empty() ? std::string() : paths.front();
}

std::string GtkNativeShell::OpenFile(const FileDialogOptions& options) {
  return ChooseOne(ChooserKind::kOpenFile, options);
}

std::vector<std::string> GtkNativeShell::OpenFiles(const FileDialogOptions& options) {
  return Choose(ChooserKind::kOpenFiles, options);
}

std::string GtkNativeShell::OpenFolder(const FileDialogOptions& options) {
  return ChooseOne(ChooserKind::kOpenFolder, options);
}

std::string GtkNativeShell::SaveFile(const FileDialogOptions& options) {
  return ChooseOne(ChooserKind::kSaveFile, options);
}

void GtkNativeShell::ShowQuestion(const std::string& title, const std::string& message) {
  // Shown on the UI thread, with the same window_ passed as for the file choosers.
  ui_.Run([&] { RunQuestionDialog(window_, title, message); });
}

}  // namespace brevault::gtk
