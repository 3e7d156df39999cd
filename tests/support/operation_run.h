// A run of a long job held by a test, as if the job were under way elsewhere.
#pragma once

#include <memory>

#include "app/operation.h"

namespace brevault::testing {

// The run ends (its end event included) when the last copy of the handle goes.
inline std::shared_ptr<Operation::Run> HoldRun(Operation& operation,
                                               Json subject = Json::object()) {
  std::optional<Operation::Run> run = operation.TryStart(nullptr, std::move(subject));
  if (!run) return nullptr;
  return std::make_shared<Operation::Run>(std::move(*run));
}

}  // namespace brevault::testing
