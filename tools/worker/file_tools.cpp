/*
 * FileTools returns three tools, read, list_files and write, each pairing a description and string
 * parameters with a handler; write is the only one with its flag set, matching its description
 * that the user approves each write. Handlers take their arguments from the model's JSON, resolve
 * paths through ReadablePath or WritablePath, and return text for the model or a failure. Read
 * masks passwords before returning: a file in the templates folder is parsed and cleaned or
 * withheld, and other text goes through MaskPasswordsInJsonText and is returned as read when that
 * yields nothing.
 */
#include "file_tools.h"

#include "common/password_masking.h"
#include "platform/file_system.h"
#include "tool_args.h"
#include "tool_paths.h"

namespace brevault::worker {

namespace {

// More than this would crowd the model's context out.
constexpr uint64_t kMaxReadBytes = 256 * 1024;

// Templates keep account passwords in clear text; the model gets the template with a marker in
// their place. A file there that is no JSON cannot be cleaned, so it is not shown at all.
Result<std::string> TemplateForTheModel(const std::string& path, const std::string& text) {
  // A template that does not parse is refused rather than passed on, since its passwords could not
  // be located.
  Result<Json> parsed = ParseJson(text);
  if (!parsed) {
    return Fail(Quote(path) +
                " is not a readable template; its content is withheld because templates hold "
                "passwords");
  }
  MaskPasswordMembers(*parsed);
  return WriteJson(*parsed);
}

Result<std::string> Read(const WorkerSettings& settings, const Json& args) {
  Result<std::string> path = StringArg(args, "path");
  if (!path) return Fail(path.error());
  Result<std::filesystem::path> file = ReadablePath(settings, *path);
  if (!file) return Fail(file.error());
  Result<platform::FileInfo> info = platform::Lstat(*file);
  if (!info) return Fail("failed to inspect " + Quote(*path), info.error());
  // A folder is refused before any size check or read, and the error points the model to
  // list_files.
  if (info->kind == platform::FileKind::kDirectory) {
    return Fail(Quote(*path) + " is a folder; use list_files");
  }
  // The size comes from Lstat before reading, so a file over 262144 bytes is never loaded; one of
  // exactly that size is still read.
  if (info->size > kMaxReadBytes) {
    return Fail(Quote(*path) + " is too large to read (" + std::to_string(info->size) + " bytes)");
  }
  Result<std::string> text = platform::ReadFile(*file);
  if (!text) return Fail("failed to read " + Quote(*path), text.error());
  // Files in the templates folder take the stricter path, which refuses text that does not parse.
  if (InTemplatesFolder(settings, *file)) return TemplateForTheModel(*path, *text);
  // A copy of a template elsewhere holds the same passwords.
  if (std::optional<std::string> masked = MaskPasswordsInJsonText(*text)) return *masked;
  return text;
}

Result<std::string> ListFiles(const WorkerSettings& settings, const Json& args) {
  std::string path = ReadString(args, "path").value_or("");
  // An empty or missing path lists the workspace folder, which still goes through ReadablePath.
  Result<std::filesystem::path> folder =
      ReadablePath(settings, path.empty() ? settings.workspaceDir.string() : path);
  if (!folder) return Fail(folder.error());
  Result<std::vector<platform::FolderEntry>> entries = platform::ListFolder(*folder);
  if (!entries) return Fail("failed to list " + Quote(path), entries.error());
  std::string listing;
  for (const platform::FolderEntry& entry : *entries) {
    // Folders get a trailing slash so the model can tell them from files, as in "scripts/".
    listing += entry.name + (entry.kind == platform::FileKind::kDirectory ? "/\n" : "\n");
  }
  return listing.empty() ? "(empty folder)" : listing;
}

Result<std::string> Write(const WorkerSettings& settings, const Json& args) {
  Result<std::string> path = StringArg(args, "path");
  if (!path) return Fail(path.error());
  Result<std::string> content = StringArg(args, "content");
  if (!content) return Fail(content.error());
  // WritablePath alone decides where writing may go; the content is written as given, replacing
  // any file there.
  Result<std::filesystem::path> file = WritablePath(settings, *path);
  if (!file) return Fail(file.error());
  if (Status written = platform::WriteFile(*file, *content); !written) {
    return Fail("failed to write " + Quote(*path), written.error());
  }
  // The count is of bytes, not characters: "héllo" in UTF-8 reports 6.
  return "Wrote " + std::to_string(content->size()) + " bytes to " + file->string();
}

}  // namespace

std::vector<Tool> FileTools() {
  return {
      {"read",
       "Read a text file: in your workspace (relative path), in the templates folder or one of "
       "your skill files (absolute path).",
       StringParameters({{"path", "the file's path"}}, 1), false, Read},
      {"list_files",
       "List a folder of your workspace (default), of the templates folder or of your skills.",
       StringParameters({{"path", "the folder's path; empty: the workspace"}}, 0), false,
       ListFiles},
      {"write",
       "Write a text file into your workspace, replacing it. The user approves each write. Files "
       "written here can be added to a script as assets.",
       StringParameters({{"path", "path relative to the workspace"}, {"content", "the text"}}, 2),
       true, Write},
  };
}

}  // namespace brevault::worker
