#include "library/scripts_store.h"

#include <fmt/format.h>

#include "app/data_layout.h"
#include "common/text.h"
#include "library/scripts_rules.h"
#include "platform/file_system.h"

namespace brevault {

namespace {

Result<std::vector<Script>> ParseScriptsFile(const std::string& text) {
  Result<Json> json = ParseJson(text);
  if (!json) return Fail(json.error());
  if (json->is_null()) return std::vector<Script>{};
  return ReadJsonRecord<std::vector<Script>>([&] {
    RequireJsonObject(*json);
    return ListField<Script>(*json, "scripts");
  });
}

// Every stored name must pass the name rule as it stands, without surrounding white space.
Status ValidateStoredNames(const std::vector<Script>& scripts) {
  for (size_t index = 0; index < scripts.size(); ++index) {
    std::string context = fmt::format("invalid script name at index {}", index);
    Result<std::string> valid = validateScriptName(scripts[index].name);
    if (!valid) return Fail(context, valid.error());
    if (*valid != scripts[index].name) {
      return Fail(context, Error("name must not have leading or trailing whitespace"));
    }
  }
  return Ok();
}

}  // namespace

Result<std::filesystem::path> scriptsFilePath() {
  Result<std::filesystem::path> softwares = EnsureSoftwaresDir();
  if (!softwares) return Fail(softwares.error());
  return *softwares / "scripts.json";
}

Result<std::vector<Script>> readScriptsFile(const std::filesystem::path& path) {
  Result<std::string> text = platform::ReadFile(path);
  if (!text) {
    if (IsNotExist(text.error())) return std::vector<Script>{};
    return Fail("failed to read scripts file", text.error());
  }
  Result<std::vector<Script>> scripts = ParseScriptsFile(*text);
  if (!scripts) return Fail("failed to parse scripts file", scripts.error());
  if (Status valid = ValidateStoredNames(*scripts); !valid) return Fail(valid.error());
  return scripts;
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
    if (EqualsIgnoreCase(scripts[index].name, name)) return index;
  }
  return std::nullopt;
}

}  // namespace brevault
