/*
 * Maps template names to files in the data root's "templates" folder and wraps each file operation
 * with a NUL check on its path. A bad path therefore fails as that operation's system error,
 * before any platform call is made.
 */
#include "library/templates_store.h"

#include <cerrno>
#include "app/data_layout.h"
#include "common/path_rules.h"

#include "platform/file_system.h"

namespace brevault {

namespace {

Status CheckPathText(std::string_view op, const fs::path& path) {
  if (path.native().find('\0') != std::string::npos) {
    // `op` names the operation in the error, e.g. "lstat" or "open".
    return Fail(SystemError(op, path.string(), EINVAL));
  }
  return Ok();
}

}  // namespace

fs::path templatesDirectory() { return DataRoot() / "templates"; }

std::string templateFileName(std::string_view name) {
  std::string fileName(AfterLastSeparator(name));
  fileName += ".json";
  return fileName;
}

fs::path templatePath(std::string_view name) {
  return templatesDirectory() / templateFileName(name);
}

Result<platform::FileInfo> statTemplateFile(const fs::path& path) {
  if (Status valid = CheckPathText("lstat", path); !valid) return Fail(valid.error());
  return platform::Lstat(path);
}

Status removeTemplateFile(const fs::path& path) {
  if (Status valid = CheckPathText("remove", path); !valid) return valid;
  return platform::RemoveEntry(path);
}

Result<Template> readTemplateFile(const fs::path& path, std::string_view readContext,
                                  std::string_view parseContext) {
  Status valid = CheckPathText("open", path);
  // A path failure is folded into the read result, so it gets readContext as its prefix like any
  // other read error.
  Result<std::string> text =
      valid ? platform::ReadFile(path) : Result<std::string>(Fail(valid.error()));
  if (!text) return Fail(std::string(readContext), text.error());
  Result<Template> record = parseTemplate(*text);
  if (!record) return Fail(std::string(parseContext), record.error());
  return record;
}

Status writeTemplateFile(const fs::path& path, const Template& record) {
  Status written = CheckPathText("open", path);
  // A path failure skips the write and gets the same "failed to write template file" prefix.
  if (written) written = platform::WriteFileAtomic(path, serializeTemplate(record), 0644);
  if (!written) {
    return Fail("failed to write template file", written.error());
  }
  return Ok();
}

}  // namespace brevault
