/*
 * Finds a method in the registry, calls it with the App and the JSON arguments, and turns the
 * outcome into a CommandResult. That is either the method's JSON result, or a failure whose exit
 * code follows the kind of failure.
 */
#include "cli/service_caller.h"

#include <fmt/format.h>

namespace brevault::cli {

namespace {

ExitCode ExitCodeOf(CallFailure failure) {
  switch (failure) {
    case CallFailure::kBadRequest:
      return kExitUsage;
    case CallFailure::kRefused:
      return kExitRefused;
    case CallFailure::kServiceError:
      return kExitFailed;
  }
  // Reached only for a value outside the listed kinds.
  return kExitFailed;
}

}  // namespace

CommandResult ServiceCaller::Call(const std::string& method, const Json& args) const {
  const MethodHandler* handler = methods_.Find(method);
  // An unknown method fails with the general failure code, not the usage code.
  if (handler == nullptr) {
    return CommandFailed(kExitFailed,
                         fmt::format("{} is not available in this build of Brevault", method));
  }
  CallResult answer = (*handler)(app_, args);
  if (!answer) {
    return CommandFailed(ExitCodeOf(answer.error().kind), answer.error().message);
  }
  return std::move(*answer);
}

}  // namespace brevault::cli
