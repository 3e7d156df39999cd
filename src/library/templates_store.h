// Where template files live and how one is read and written.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.h"
#include "library/templates_model.h"
#include "platform/file_system.h"

namespace brevault {

// "templates" under the data root (not created here).
std::filesystem::path templatesDirectory();

// The last element of `name` (everything up to the last "/" or "\" dropped) plus ".json", so a
// template file always lies directly in the templates folder.
std::string templateFileName(std::string_view name);
std::filesystem::path templatePath(std::string_view name);

// The file operations of templates. A name holding a NUL byte cannot name a file; the system
// would cut the path short at it, so these refuse such a path with "invalid argument" instead.
Result<platform::FileInfo> statTemplateFile(const std::filesystem::path& path);
Status removeTemplateFile(const std::filesystem::path& path);

// Reads and parses one template file: "failed to read template: %w", "failed to parse template:
// %w". `readContext` and `parseContext` replace those two prefixes.
Result<Template> readTemplateFile(const std::filesystem::path& path,
                                  std::string_view readContext = "failed to read template",
                                  std::string_view parseContext = "failed to parse template");

// Writes the canonical form of `record` (0644): "failed to write template file: %w". The file
// is replaced through a flushed temporary file, so an interrupted save never leaves a torn
// template behind.
Status writeTemplateFile(const std::filesystem::path& path, const Template& record);

}  // namespace brevault
