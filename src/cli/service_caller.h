// Calls service methods through the same method table the window's UI server uses, with the
// same JSON arguments and results, so rules, locks and messages are the window's own.
#pragma once

#include <string>

#include "cli/exit_codes.h"
#include "shell/method_registry.h"

namespace brevault::cli {

class ServiceCaller {
 public:
  ServiceCaller(App& app, const MethodRegistry& methods) : app_(app), methods_(methods) {}

  bool Has(const std::string& method) const { return methods_.Find(method) != nullptr; }
  // A service error fails with exit code 1, arguments the method refuses with 2, a refusal
  // before anything was changed with 3.
  CommandResult Call(const std::string& method, const Json& args) const;

 private:
  App& app_;
  const MethodRegistry& methods_;
};

}  // namespace brevault::cli
