#include "cli/service_caller.h"

#include <fmt/format.h>

namespace brevault::cli {

CommandResult ServiceCaller::Call(const std::string& method, const Json& args) const {
  const MethodHandler* handler = methods_.Find(method);
  if (handler == nullptr) {
    return CommandFailed(kExitFailed,
                         fmt::format("{} is not available in this build of Brevault", method));
  }
  CallResult answer = (*handler)(app_, args);
  if (!answer) {
    ExitCode code = answer.error().kind == CallFailure::kBadRequest ? kExitUsage : kExitFailed;
    return CommandFailed(code, answer.error().message);
  }
  return std::move(*answer);
}

}  // namespace brevault::cli
