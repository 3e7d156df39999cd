/*
 * Locates scripts.json below the Softwares folder, reads it into the script list, writes the list
 * back as {"scripts": [...]} and finds records by name. SaveLocked uses these while SaveScript
 * holds the library lock.
 */
#include "library/scripts_store.h"

#include "app/data_layout.h"
#include "common/text.h"
#include "library/scripts_file.h"
#include "platform/file_system.h"

namespace brevault {

Result<std::filesystem::path> scriptsFilePath() {
  Result<std::filesystem::path> softwares = EnsureSoftwaresDir();
  if (!softwares) return Fail(softwares.error());
  return *softwares / "scripts.json";
}

Result<std::vector<Script>> readScriptsFile(const std::filesystem::path& path) {
  Result<std::string> text = platform::ReadFile(path);
  if (!text) {
    // A missing file reads as an empty library, the same as a null document.
    if (IsNotExist(text.error())) return std::vector<Script>{};
    return Fail("failed to read scripts file", text.error());
  }
  return parseScriptsFile(*text);
}

Status writeScriptsFileAtomic(const std::filesystem::path& path,
                              const std::vector<Script>& scripts) {
  Json file = Json::object();
  file["scripts"] = Json::array();
  for (const Script& script : scripts) file["scripts"].push_back(script);
  std::string text = WriteJson(file);
  return platform::WriteRecordFile(
      path, text, {"failed to write scripts file", "failed to replace scripts file"});
}

std::optional<size_t> findScriptByName(const std::vector<Script>& scripts, std::string_view name) {
  for (size_t index = 0; index < scripts.size(); ++index) {
    // Names are matched without regard to case and the first match wins, the same comparison
    // FindTarget uses to keep names unique.
    if (EqualsIgnoreCase(scripts[index].name, name)) return index;
  }
  return std::nullopt;
}

}  // namespace brevault
