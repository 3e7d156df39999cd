/*
 * Fills the settings from six environment variables, all required, and derives the bridge's root
 * address from the model address.
 */
#include "worker_settings.h"

#include "platform/environment.h"

namespace brevault::worker {

namespace {

Result<std::string> Required(const std::string& name) {
  std::string value = platform::GetEnv(name);
  // An empty variable counts as missing.
  if (value.empty()) return Fail("missing environment variable " + name);
  return value;
}

}  // namespace

std::string WorkerSettings::BridgeRoot() const {
  std::string root = llmBaseUrl;
  if (root.ends_with("/")) root.pop_back();
  if (root.ends_with("/llm")) root.resize(root.size() - 4);
  return root;
}

Result<WorkerSettings> ReadWorkerSettings() {
  WorkerSettings settings;
  // Two loops because the targets differ in type, strings here and paths below; the first missing
  // variable stops the reading.
  for (auto [name, target] : {std::pair{"OLVI_LLM_BASE_URL", &settings.llmBaseUrl},
                              std::pair{"OLVI_LLM_TOKEN", &settings.token},
                              std::pair{"OLVI_MODEL_ID", &settings.modelId}}) {
    Result<std::string> value = Required(name);
    if (!value) return Fail(value.error());
    *target = *value;
  }
  for (auto [name, target] : {std::pair{"OLVI_WORKSPACE_DIR", &settings.workspaceDir},
                              std::pair{"OLVI_AGENT_DIR", &settings.agentDir},
                              std::pair{"OLVI_TEMPLATES_DIR", &settings.templatesDir}}) {
    Result<std::string> value = Required(name);
    if (!value) return Fail(value.error());
    *target = *value;
  }
  return settings;
}

}  // namespace brevault::worker
