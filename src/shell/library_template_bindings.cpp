/*
 * Publishes the template and WinPE driver functions as service methods. Most are bound directly.
 * Create, update and driver import first pass through local wrappers that take their lists and
 * flag as raw JSON and convert them with the library's parsers. When an argument does not fit, the
 * wrapper throws a kBadRequest CallError naming the argument's position, before the service
 * function is reached.
 */
#include "shell/library_template_bindings.h"

#include <fmt/format.h>

#include "library/pe_drivers.h"
#include "library/templates.h"
#include "shell/binding.h"

namespace brevault {

namespace {

// The front end's lists arrive as JSON; null stands for an absent list, as in the file format.
// A bad argument is reported by its place only, so an account's password never reaches the text.
CallError BadArgument(const char* method, int position, const Error& error) {
  // Example: a bad task list in UpdateTemplate gives "argument 4 of UpdateTemplate is invalid: "
  // followed by the parser's message. The error is thrown, so the wrappers keep the plain Status
  // return of the service functions.
  return CallError{CallFailure::kBadRequest, fmt::format("argument {} of {} is invalid: {}",
                                                         position, method, error.message())};
}

// null reads as true, like a template file without the key.
bool DriversFlagArgument(const char* method, int position, const Json& json) {
  // Any other type is rejected rather than converted, the string "true" or a number included.
  if (json.is_null()) return true;
  if (!json.is_boolean()) {
    throw BadArgument(method, position, Error("expected a boolean"));
  }
  return json.get<bool>();
}

std::optional<std::vector<Account>> AccountsArgument(const char* method, int position,
                                                     const Json& json) {
  // The conversion rules, null included, belong to accountsFromJson; this only turns its failure
  // into a positioned error.
  auto accounts = accountsFromJson(json);
  if (!accounts) throw BadArgument(method, position, accounts.error());
  return *accounts;
}

std::vector<TemplateTask> TasksArgument(const char* method, int position, const Json& json) {
  auto tasks = taskSequenceFromJson(json);
  if (!tasks) throw BadArgument(method, position, tasks.error());
  return *tasks;
}

Status CreateTemplateCall(App& app, const std::string& name, const Json& accounts,
                          const Json& taskSequence, const Json& autoDownloadDrivers) {
  const char* method = "CreateTemplate";
  // Positions count the front end's arguments from 1, so the name is argument 1. They are checked
  // in order, and the first bad one ends the call before CreateTemplate runs.
  auto accountList = AccountsArgument(method, 2, accounts);
  auto tasks = TasksArgument(method, 3, taskSequence);
  bool drivers = DriversFlagArgument(method, 4, autoDownloadDrivers);
  return CreateTemplate(app, name, accountList, tasks, drivers);
}

Status UpdateTemplateCall(App& app, const std::string& currentName, const std::string& name,
                          const Json& accounts, const Json& taskSequence,
                          const Json& autoDownloadDrivers) {
  const char* method = "UpdateTemplate";
  auto accountList = AccountsArgument(method, 3, accounts);
  auto tasks = TasksArgument(method, 4, taskSequence);
  bool drivers = DriversFlagArgument(method, 5, autoDownloadDrivers);
  return UpdateTemplate(app, currentName, name, accountList, tasks, drivers);
}

Status ImportPEDriversCall(App& app, const Json& paths) {
  std::vector<std::string> list;
  // With null, an empty list is passed on to ImportPEDrivers.
  if (!paths.is_null()) {
    if (!paths.is_array()) {
      throw BadArgument("ImportPEDrivers", 1, Error("expected a list of paths"));
    }
    for (const Json& path : paths) {
      // One non-string element rejects the whole list: ["x", 5] fails on 5, and ImportPEDrivers is
      // never called, not even with "x".
      if (!path.is_string()) {
        throw BadArgument("ImportPEDrivers", 1, Error("expected a list of paths"));
      }
      list.push_back(path.get<std::string>());
    }
  }
  return ImportPEDrivers(app, list);
}

}  // namespace

void RegisterTemplateAndDriverMethods(MethodRegistry& registry) {
  Bind(registry, "ListTemplates", &ListTemplates);
  Bind(registry, "GetTemplate", &GetTemplate);
  Bind(registry, "CreateTemplate", &CreateTemplateCall);
  Bind(registry, "UpdateTemplate", &UpdateTemplateCall);
  Bind(registry, "DeleteTemplate", &DeleteTemplate);
  Bind(registry, "DeleteAllTemplates", &DeleteAllTemplates);
  Bind(registry, "GetPEDriverTree", &GetPEDriverTree);
  Bind(registry, "ImportPEDrivers", &ImportPEDriversCall);
  Bind(registry, "DeletePEDriver", &DeletePEDriver);
}

}  // namespace brevault
