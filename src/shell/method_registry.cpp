/*
 * Keeps a name-to-handler map and, beside it, a list of names in registration order. Add throws on
 * a repeated name before appending it, so the list never holds duplicates.
 */
#include "shell/method_registry.h"

#include <stdexcept>

namespace brevault {

void MethodRegistry::Add(const std::string& name, MethodHandler handler) {
  if (!handlers_.emplace(name, std::move(handler)).second) {
    throw std::logic_error("method registered twice: " + name);
  }
  names_.push_back(name);
}

const MethodHandler* MethodRegistry::Find(const std::string& name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

}  // namespace brevault
