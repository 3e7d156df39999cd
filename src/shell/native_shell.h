// What the desktop window offers the UI server: native dialogs and a message box. In headless
// mode there is none, and the front end falls back to its in-page file browser.
#pragma once

#include <string>
#include <vector>

namespace brevault {

struct FileFilter {
  std::string displayName;  // "ISO Files"
  std::string pattern;      // "*.iso" (several patterns separated by ";")
};

struct FileDialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
  std::string defaultDirectory;
  std::string defaultFilename;  // save dialog only
};

class NativeShell {
 public:
  virtual ~NativeShell() = default;
  // Each returns the chosen path(s), or empty when the user cancelled. They block the calling
  // (server) thread while the dialog runs on the UI thread.
  virtual std::string OpenFile(const FileDialogOptions& options) = 0;
  virtual std::vector<std::string> OpenFiles(const FileDialogOptions& options) = 0;
  virtual std::string OpenFolder(const FileDialogOptions& options) = 0;
  virtual std::string SaveFile(const FileDialogOptions& options) = 0;
  // A modal "question" message with the single button "OK", shown synchronously on the UI thread.
  virtual void ShowQuestion(const std::string& title, const std::string& message) = 0;
};

}  // namespace brevault
