/*
 * Builds and runs GTK's native file chooser for the four dialog kinds. ActionOf maps the kind to a
 * GTK action, and ApplyOptions sets multiple selection, overwrite confirmation, the suggested
 * name, filters and the start folder. RunFileChooser runs the dialog modally and collects the
 * chosen local file names. Filter pattern lists become case-insensitive globs through FilterGlobs,
 * and folder choosers get no filters.
 */
#include "shell/gtk/file_chooser.h"

#include "shell/file_filter_patterns.h"

namespace brevault::gtk {
namespace {

GtkFileChooserAction ActionOf(ChooserKind kind) {
  switch (kind) {
    case ChooserKind::kOpenFolder:
      return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case ChooserKind::kSaveFile:
      return GTK_FILE_CHOOSER_ACTION_SAVE;
    // kOpenFile and kOpenFiles share the open action; ApplyOptions turns on multiple selection
    // only for kOpenFiles.
    default:
      return GTK_FILE_CHOOSER_ACTION_OPEN;
  }
}

void AddFilters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& filter : filters) {
    std::vector<std::string> globs = FilterGlobs(filter.pattern);
    // A filter whose pattern list yields no globs is left out, not added without patterns.
    if (globs.empty()) continue;
    GtkFileFilter* gtkFilter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtkFilter, filter.displayName.c_str());
    for (const std::string& glob : globs) gtk_file_filter_add_pattern(gtkFilter, glob.c_str());
    gtk_file_chooser_add_filter(chooser, gtkFilter);  // takes the floating reference
  }
}

void ApplyOptions(GtkFileChooser* chooser, ChooserKind kind, const FileDialogOptions& options) {
  // Local only, so every accepted item has a file name that gtk_file_chooser_get_filenames can
  // return.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, kind == ChooserKind::kOpenFiles);
  if (kind == ChooserKind::kSaveFile) {
    // The chooser asks before replacing an existing file, so callers of SaveFile get a path the
    // user already agreed to overwrite.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!options.defaultFilename.empty()) {
      gtk_file_chooser_set_current_name(chooser, options.defaultFilename.c_str());
    }
  }
  if (kind != ChooserKind::kOpenFolder) AddFilters(chooser, options.filters);
  // A default directory that does not exist or is not a folder is ignored, and the chooser opens
  // in its own start folder.
  if (!options.defaultDirectory.empty() &&
      g_file_test(options.defaultDirectory.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, options.defaultDirectory.c_str());
  }
}

std::vector<std::string> ChosenPaths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = names; item != nullptr; item = item->next) {
    paths.emplace_back(static_cast<const char*>(item->data));
  }
  // Each name was copied into a std::string above, so the list and its strings can be freed here.
  g_slist_free_full(names, g_free);
  return paths;
}

}  // namespace

std::vector<std::string> RunFileChooser(GtkWindow* parent, ChooserKind kind,
                                        const FileDialogOptions& options) {
  const char* title = options.title.empty() ? nullptr : options.title.c_str();
  // The native form uses the desktop portal where there is one and GTK's own dialog elsewhere.
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title, parent, ActionOf(kind), nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  ApplyOptions(GTK_FILE_CHOOSER(dialog), kind, options);

  std::vector<std::string> paths;
  // Any response other than accept, including closing the dialog, leaves the result empty.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    paths = ChosenPaths(GTK_FILE_CHOOSER(dialog));
  }
  g_object_unref(dialog);
  return paths;
}

}  // namespace brevault::gtk
