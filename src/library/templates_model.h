// Deployment templates: the records, their file form and their reading.
//
// Account passwords are stored as entered, because the deployment engine reads them from the
// template file on the USB stick. They must never reach a log, an error text or an event, so the
// readers below report a bad value by its place, never by its content.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/json.h"

namespace brevault {

struct Account {
  std::string username;
  std::string password;     // plain text, for the deployment engine only
  std::string accountType;  // "Administrator" or "Local" from the front end, stored unchecked
};

struct TemplateTask {
  std::string type;       // "software" or "script"
  std::string packageId;  // winget identifier (software)
  std::string scriptId;   // script library id (script)
};

struct Template {
  std::string name;  // exactly as the user gave it
  // Absent and empty differ in the file: null against [].
  std::optional<std::vector<Account>> accounts;
  std::vector<TemplateTask> taskSequence;
  bool autoDownloadDrivers = true;  // a file without the key reads as true
};

// One row of ListTemplates; its keys are the field names ("Name", "AccountCount").
struct TemplateInfo {
  std::string Name;
  int AccountCount = 0;
};

// File form: keys in the record order, empty packageId/scriptId omitted, accounts null when absent.
void to_json(Json& json, const Account& account);
void to_json(Json& json, const TemplateTask& task);
void to_json(Json& json, const Template& record);
void to_json(Json& json, const TemplateInfo& info);

// Two-space indent, no trailing newline, "<", ">" and "&" escaped as \u003c, \u003e, \u0026.
std::string serializeTemplate(const Template& record);

// Parses a template file. Keys match without regard to case, unknown keys are ignored, a missing
// or null value leaves its field empty except autoDownloadDrivers, which stays true. A value of
// the wrong type is an error. Error texts never quote the file's content.
Result<Template> parseTemplate(std::string_view text);

// Whether the deployment engine can make the account an administrator of the installed Windows:
// its type is "Administrator" in any letter case and its username is not blank. The engine
// refuses a template without one, and the flash warns about it before the wipe.
bool IsAdministratorAccount(const Account& account);
bool HasAdministratorAccount(const Template& record);

// What a saved template may lack without being refused: an empty one (no accounts, no tasks)
// deploys nothing, and one without an Administrator account the deployment engine refuses. The
// template editor asks for an administrator before it saves; `templates save` warns with these.
inline constexpr const char* kEmptyTemplateWarning = "empty";
inline constexpr const char* kNoAdministratorWarning = "administrator";
struct TemplateWarning {
  std::string kind;  // kEmptyTemplateWarning or kNoAdministratorWarning; an empty one is only
                     // warned about as empty
  std::string message;
};
std::vector<TemplateWarning> templateWarnings(const Template& record);

// "Template "X" has no Administrator account: the deployment engine refuses it on the PC, ...":
// the words of that warning wherever it is given.
std::string NoAdministratorWarningText(std::string_view templateName);

// The typed readers behind parseTemplate, also used for the front end's arguments. Null reads as
// an absent list.
Result<std::optional<std::vector<Account>>> accountsFromJson(const Json& json);
Result<std::vector<TemplateTask>> taskSequenceFromJson(const Json& json);

}  // namespace brevault
