// The NativeShell of the GTK window: every call is carried to the UI thread and waited for.
#pragma once

#include <gtk/gtk.h>

#include "shell/gtk/file_chooser.h"
#include "shell/gtk/ui_thread.h"
#include "shell/native_shell.h"

namespace brevault::gtk {

class GtkNativeShell final : public NativeShell {
 public:
  // Created on the UI thread.
  explicit GtkNativeShell(GtkWindow* window) : window_(window) {}

  std::string OpenFile(const FileDialogOptions& options) override;
  std::vector<std::string> OpenFiles(const FileDialogOptions& options) override;
  std::string OpenFolder(const FileDialogOptions& options) override;
  std::string SaveFile(const FileDialogOptions& options) override;
  void ShowQuestion(const std::string& title, const std::string& message) override;

  // The window is going away: callers waiting for a dialog return empty-handed and later calls
  // return at once. UI thread only.
  void Close() {
    ui_.Close();
    window_ = nullptr;
  }

 private:
  std::vector<std::string> Choose(ChooserKind kind, const FileDialogOptions& options);
  std::string ChooseOne(ChooserKind kind, const FileDialogOptions& options);

  GtkWindow* window_;  // read and written on the UI thread only
  UiThread ui_;
};

}  // namespace brevault::gtk
