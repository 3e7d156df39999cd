/*
 * Turns the text of scripts.json into the script list, then holds every stored name to the name
 * rule. A hand-edited file with one bad name is refused as a whole rather than loaded in part.
 * Each of the two failures carries its own context prefix.
 */
#include "library/scripts_file.h"

#include <fmt/format.h>

#include "common/json.h"
#include "library/scripts_rules.h"

namespace brevault {

namespace {

Result<std::vector<Script>> ParseScripts(std::string_view text) {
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
    // validateScriptName returns the trimmed name, so a difference means surrounding white space:
    // " Setup " trims to "Setup" and is refused here.
    if (*valid != scripts[index].name) {
      return Fail(context, Error("name must not have leading or trailing whitespace"));
    }
  }
  return Ok();
}

}  // namespace

Result<std::vector<Script>> parseScriptsFile(std::string_view text) {
  Result<std::vector<Script>> scripts = ParseScripts(text);
  if (!scripts) return Fail("failed to parse scripts file", scripts.error());
  if (Status valid = ValidateStoredNames(*scripts); !valid) return Fail(valid.error());
  return scripts;
}

}  // namespace brevault
