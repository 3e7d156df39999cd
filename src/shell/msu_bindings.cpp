/*
 * Publishes the MSU injection function and its status query as service methods through Bind.
 */
#include "shell/msu_bindings.h"

#include "image/msu_injection.h"
#include "shell/binding.h"

namespace brevault {

void RegisterMsuMethods(MethodRegistry& registry) {
  Bind(registry, "InjectMsu", &InjectMsu);
  Bind(registry, "GetMsuInjectStatus", &GetMsuInjectStatus);
}

}  // namespace brevault
