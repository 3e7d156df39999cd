/*
 * Places the data, cache and configuration roots in a folder named Brevault under the platform's
 * matching homes, and creates named subfolders of the data root on demand. Each Ensure function
 * joins a fixed relative path onto DataRoot and hands it to Ensure. Ensure makes every missing
 * level and returns the path, or fails with that function's own message wrapped around the
 * platform error.
 */
#include "app/data_layout.h"

#include "platform/data_home.h"
#include "platform/file_system.h"

namespace brevault {

namespace {

Result<fs::path> Ensure(const fs::path& path, const char* failure) {
  if (Status made = platform::MakeDirs(path); !made) return Fail(failure, made.error());
  return path;
}

}  // namespace

// The root is worked out again on every call, so a changed data home shows up in the next Ensure
// call.
fs::path DataRoot() { return fs::path(platform::DataHome()) / "Brevault"; }
fs::path CacheRoot() { return fs::path(platform::CacheHome()) / "Brevault"; }
fs::path ConfigRoot() { return fs::path(platform::ConfigHome()) / "Brevault"; }

Result<fs::path> EnsureIsoDir() {
  return Ensure(DataRoot() / "iso", "failed to create iso directory");
}

Result<fs::path> EnsureTemplatesDir() {
  return Ensure(DataRoot() / "templates", "failed to create templates directory");
}

Result<fs::path> EnsurePEDriversDir() {
  return Ensure(DataRoot() / "PEDrivers", "failed to create the WinPE drivers directory");
}

Result<fs::path> EnsureSoftwaresDir() {
  return Ensure(DataRoot() / "Softwares", "failed to create software downloads directory");
}

Result<fs::path> EnsureCustomSoftwareDir() {
  return Ensure(DataRoot() / "Softwares" / "custom", "failed to create custom software directory");
}

Result<fs::path> EnsureAgentChatsDir() {
  return Ensure(DataRoot() / "agent-chats", "failed to prepare Olvi Agent chats directory");
}

Result<fs::path> EnsureAgentSessionsDir() {
  return Ensure(DataRoot() / "agent-sessions", "failed to prepare Olvi Agent sessions directory");
}

Result<fs::path> EnsureAgentWorkspaceDir() {
  return Ensure(DataRoot() / "agent-workspace" / "default",
                "failed to prepare Olvi Agent workspace");
}

Result<fs::path> EnsureToolSetsDir() {
  return Ensure(DataRoot() / "tools" / "sets", "failed to create tool sets directory");
}

}  // namespace brevault
