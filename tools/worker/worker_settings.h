// What the service gives the worker through its environment.
#pragma once

#include <filesystem>
#include <string>

#include "common/error.h"

namespace brevault::worker {

struct WorkerSettings {
  std::string llmBaseUrl;  // the bridge's language-model address, http://127.0.0.1:port/llm
  std::string token;       // sent to the bridge as "Authorization: Bearer <token>"
  std::string modelId;
  std::filesystem::path workspaceDir;  // also the working directory
  std::filesystem::path agentDir;      // private; skill files live in its "skills" folder
  std::filesystem::path templatesDir;  // read-only for the worker

  // The bridge's own address ("http://127.0.0.1:port"), for its script endpoints.
  std::string BridgeRoot() const;
  std::filesystem::path SkillsDir() const { return agentDir / "skills"; }
};

// Reads the OLVI_* variables; a missing one is an error naming it.
Result<WorkerSettings> ReadWorkerSettings();

}  // namespace brevault::worker
