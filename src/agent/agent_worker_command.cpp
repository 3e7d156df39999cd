/*
 * Picks the command that starts the agent worker. resolveAgentWorkerCommand tries built worker
 * executables in a fixed order of folders and skips any older than a development script found
 * under the working directory. If none is left, it runs that script, then falls back to the worker
 * the tool set carries, and otherwise fails. Every lookup goes through AgentWorkerPlaces, and
 * SystemAgentWorkerPlaces fills it from the running process, so other places can be passed in
 * instead.
 */
#include <system_error>

#include "agent/agent_worker.h"
#include "app/tool_set.h"
#include "platform/current_process.h"

namespace brevault {

namespace {

namespace fs = std::filesystem;

constexpr const char* kWorkerFileName = "olvi-worker.exe";

struct DevelopmentScript {
  fs::path script;
  fs::file_time_type modified;
  std::string runner;
};

// Uses the error_code overloads, so an unreadable path counts as absent instead of throwing; a
// link to a file counts as a file.
bool IsFile(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !fs::is_directory(path, ec);
}

// Needs a working directory, a regular agent-worker/index.ts whose modification time can be read,
// and a runner found for "bun"; any missing piece yields nullopt.
std::optional<DevelopmentScript> FindDevelopmentScript(const AgentWorkerPlaces& places) {
  if (!places.workingDir) return std::nullopt;
  fs::path script = *places.workingDir / "agent-worker" / "index.ts";
  std::error_code ec;
  if (!fs::is_regular_file(script, ec)) return std::nullopt;
  fs::file_time_type modified = fs::last_write_time(script, ec);
  if (ec || !places.lookPath) return std::nullopt;
  Result<std::string> bun = places.lookPath("bun");
  if (!bun) return std::nullopt;
  return DevelopmentScript{script, modified, *bun};
}

// Order matters: the first existing, fresh candidate wins, so copies beside the executable beat
// copies under the working directory.
std::vector<fs::path> CandidateExecutables(const AgentWorkerPlaces& places) {
  std::vector<fs::path> candidates;
  if (places.executableDir) {
    candidates.push_back(*places.executableDir / kWorkerFileName);
    candidates.push_back(*places.executableDir / "tools" / kWorkerFileName);
  }
  if (places.workingDir) {
    candidates.push_back(*places.workingDir / "bin" / kWorkerFileName);
    candidates.push_back(*places.workingDir / "tools" / kWorkerFileName);
  }
  return candidates;
}

// A built worker older than the script being developed is stale.
bool OlderThan(const fs::path& candidate, const DevelopmentScript& script) {
  std::error_code ec;
  fs::file_time_type modified = fs::last_write_time(candidate, ec);
  // A candidate whose time cannot be read is not treated as stale.
  return !ec && modified < script.modified;
}

}  // namespace

AgentWorkerPlaces SystemAgentWorkerPlaces() {
  AgentWorkerPlaces places;
  if (Result<fs::path> executable = platform::CurrentExecutablePath(); executable) {
    places.executableDir = executable->parent_path();
  }
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec) places.workingDir = cwd;
  places.lookPath = [](std::string_view name) { return platform::LookPath(name); };
  places.toolSetWorker = [] { return WorkerPath(); };
  return places;
}

Result<AgentWorkerCommand> resolveAgentWorkerCommand(const AgentWorkerPlaces& places) {
  std::optional<DevelopmentScript> script = FindDevelopmentScript(places);
  for (const fs::path& candidate : CandidateExecutables(places)) {
    if (!IsFile(candidate)) continue;
    // With no development script, any existing candidate is used whatever its age.
    if (script && OlderThan(candidate, *script)) continue;
    return AgentWorkerCommand{candidate.string(), {}};
  }
  // Reached when no fresh built copy exists; the script is run as `<runner> run <script>`.
  if (script) return AgentWorkerCommand{script->runner, {"run", script->script.string()}};
  if (places.toolSetWorker) {
    if (Result<fs::path> carried = places.toolSetWorker(); carried) {
      return AgentWorkerCommand{carried->string(), {}};
    }
  }
  return Fail(
      "Olvi Agent worker binary not found. Build it with `cd agent-worker && bun run build`.");
}

}  // namespace brevault
