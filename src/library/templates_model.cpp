/*
 * Converts between JSON and template records. parseTemplate parses the text and passes it to
 * TemplateFromJson, which reads each field with ReadStringField or with the list readers
 * accountsFromJson and taskSequenceFromJson. Their errors name an index and a key, never a value.
 * The to_json overloads give the file form that serializeTemplate writes, and templateWarnings
 * judges a record that has already been read.
 */
#include "library/templates_model.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/text.h"

namespace brevault {

namespace {

// A missing or null key leaves `out` as it was, so the caller's default stands. Example: owner
// "account 2:" with key "password" gives `account 2: "password" is not a string`.
Status ReadStringField(const Json& object, std::string_view key, std::string_view owner,
                       std::string& out) {
  const Json* value = FindKey(object, key);
  if (!value || value->is_null()) return Ok();
  if (!value->is_string()) return Fail(fmt::format("{} {} is not a string", owner, Quote(key)));
  out = value->get<std::string>();
  return Ok();
}

Result<Account> AccountFromJson(const Json& json, size_t index) {
  Account account;
  // A null entry in the list becomes an account with empty fields, not an error.
  if (json.is_null()) return account;
  std::string owner = fmt::format("account {}:", index);
  if (!json.is_object()) return Fail(fmt::format("account {} is not an object", index));
  // Each pair binds a key to the member it fills; the first field of the wrong type ends the read.
  for (auto [key, field] :
       {std::pair{"username", &account.username}, std::pair{"password", &account.password},
        std::pair{"accountType", &account.accountType}}) {
    if (Status read = ReadStringField(json, key, owner, *field); !read) return Fail(read.error());
  }
  return account;
}

Result<TemplateTask> TaskFromJson(const Json& json, size_t index) {
  TemplateTask task;
  // A null task becomes an empty one; checkTaskSequenceAgainst later reports its empty type as
  // unsupported.
  if (json.is_null()) return task;
  std::string owner = fmt::format("task sequence item {}:", index);
  if (!json.is_object()) return Fail(fmt::format("task sequence item {} is not an object", index));
  for (auto [key, field] : {std::pair{"type", &task.type}, std::pair{"packageId", &task.packageId},
                            std::pair{"scriptId", &task.scriptId}}) {
    if (Status read = ReadStringField(json, key, owner, *field); !read) return Fail(read.error());
  }
  return task;
}

Result<Template> TemplateFromJson(const Json& json) {
  Template record;
  // A null document gives the default record, with autoDownloadDrivers true.
  if (json.is_null()) return record;
  if (!json.is_object()) return Fail("a deployment template must be a JSON object");
  if (Status read = ReadStringField(json, "name", "template", record.name); !read) {
    return Fail(read.error());
  }
  // An "accounts" key holding null reads as absent, so the record keeps nullopt and writes null
  // back.
  if (const Json* accounts = FindKey(json, "accounts")) {
    auto parsed = accountsFromJson(*accounts);
    if (!parsed) return Fail(parsed.error());
    record.accounts = std::move(*parsed);
  }
  if (const Json* tasks = FindKey(json, "taskSequence")) {
    auto parsed = taskSequenceFromJson(*tasks);
    if (!parsed) return Fail(parsed.error());
    record.taskSequence = std::move(*parsed);
  }
  // Only a boolean replaces the default; a null value keeps true.
  if (const Json* drivers = FindKey(json, "autoDownloadDrivers"); drivers && !drivers->is_null()) {
    if (!drivers->is_boolean()) return Fail("template \"autoDownloadDrivers\" is not a boolean");
    record.autoDownloadDrivers = drivers->get<bool>();
  }
  return record;
}

}  // namespace

void to_json(Json& json, const Account& account) {
  json = Json::object();
  json["username"] = account.username;
  json["password"] = account.password;
  json["accountType"] = account.accountType;
}

void to_json(Json& json, const TemplateTask& task) {
  json = Json::object();
  json["type"] = task.type;
  // Ids are written only when set, so a script item carries no "packageId" key.
  if (!task.packageId.empty()) json["packageId"] = task.packageId;
  if (!task.scriptId.empty()) json["scriptId"] = task.scriptId;
}

void to_json(Json& json, const Template& record) {
  json = Json::object();
  json["name"] = record.name;
  // Absent accounts are written as null and an empty list as [], so the difference survives a save
  // and reload.
  json["accounts"] = record.accounts ? Json(*record.accounts) : Json(nullptr);
  json["taskSequence"] = Json::array();
  for (const TemplateTask& task : record.taskSequence) json["taskSequence"].push_back(task);
  json["autoDownloadDrivers"] = record.autoDownloadDrivers;
}

void to_json(Json& json, const TemplateInfo& info) {
  json = Json::object();
  json["Name"] = info.Name;
  json["AccountCount"] = info.AccountCount;
}

bool IsAdministratorAccount(const Account& account) {
  // Example: type "administrator" with username " " is not an administrator, because the blank
  // name trims to empty.
  return EqualsIgnoreCase(account.accountType, "Administrator") &&
         !TrimSpace(account.username).empty();
}

bool HasAdministratorAccount(const Template& record) {
  return record.accounts && std::ranges::any_of(*record.accounts, IsAdministratorAccount);
}

std::vector<TemplateWarning> templateWarnings(const Template& record) {
  bool noAccounts = !record.accounts || record.accounts->empty();
  // The empty case returns only its own warning. With no accounts and one task the result is
  // "administrator"; with [] accounts and no tasks it is "empty".
  if (noAccounts && record.taskSequence.empty()) {
    return {{kEmptyTemplateWarning,
             fmt::format("Template {} is empty: it has no accounts and no tasks. Add an "
                         "Administrator account, which the deployment engine requires, and the "
                         "software and scripts to run.",
                         Quote(record.name))}};
  }
  if (HasAdministratorAccount(record)) return {};
  return {{kNoAdministratorWarning, NoAdministratorWarningText(record.name)}};
}

std::string NoAdministratorWarningText(std::string_view templateName) {
  return fmt::format(
      "Template {} has no Administrator account: the deployment engine refuses it on the PC, "
      "since the installed Windows would have no one to sign in as an administrator.",
      Quote(templateName));
}

std::string serializeTemplate(const Template& record) {
  return WriteJson(Json(record), {.escapeHtml = true});
}

Result<Template> parseTemplate(std::string_view text) {
  Result<Json> json = ParseJson(text);
  if (!json) return Fail(json.error());
  return TemplateFromJson(*json);
}

Result<std::optional<std::vector<Account>>> accountsFromJson(const Json& json) {
  // Null gives no list, while [] gives a present, empty one.
  if (json.is_null()) return std::optional<std::vector<Account>>();
  if (!json.is_array()) return Fail("template \"accounts\" is not a list");
  std::vector<Account> accounts;
  for (size_t i = 0; i < json.size(); ++i) {
    // An element's error carries its index, e.g. "account 1 is not an object".
    auto account = AccountFromJson(json[i], i);
    if (!account) return Fail(account.error());
    accounts.push_back(std::move(*account));
  }
  return std::optional(std::move(accounts));
}

Result<std::vector<TemplateTask>> taskSequenceFromJson(const Json& json) {
  std::vector<TemplateTask> tasks;
  // Unlike accounts, null and [] both give an empty sequence here.
  if (json.is_null()) return tasks;
  if (!json.is_array()) return Fail("template \"taskSequence\" is not a list");
  for (size_t i = 0; i < json.size(); ++i) {
    auto task = TaskFromJson(json[i], i);
    if (!task) return Fail(task.error());
    tasks.push_back(std::move(*task));
  }
  return tasks;
}

}  // namespace brevault
