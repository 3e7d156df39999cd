// The table of callable methods: name -> handler taking the JSON argument list.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/json.h"

namespace brevault {

struct App;

// How a call failed: the caller's fault (bad arguments), the service's refusal before it changed
// anything, or any other answer of the service.
enum class CallFailure { kBadRequest, kRefused, kServiceError };

struct CallError {
  CallFailure kind;
  std::string message;
};

using CallResult = std::expected<Json, CallError>;
using MethodHandler = std::function<CallResult(App& app, const Json& args)>;

class MethodRegistry {
 public:
  // Registers `name` once; a second registration of the same name is a programming error.
  void Add(const std::string& name, MethodHandler handler);
  const MethodHandler* Find(const std::string& name) const;
  // Names in registration order.
  const std::vector<std::string>& Names() const { return names_; }

 private:
  std::map<std::string, MethodHandler> handlers_;
  std::vector<std::string> names_;
};

}  // namespace brevault
