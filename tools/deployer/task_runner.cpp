/*
 * Runs a saved task list. TaskRunner reads and parses tasks.json, runs each task in order, logs
 * each start and outcome, and returns 0 only when no task failed. The run folder is the run list's
 * own folder: the log file goes into its Logs folder, and every task path is resolved against it.
 * Software tasks and autoSoftwareInstall scripts go through RunInstaller, other scripts through
 * PowerShell, and both hand their process result to Finish.
 */
#include "task_runner.h"

#include <chrono>

#include <fmt/format.h>

#include "common/crypto.h"
#include "common/text.h"
#include "installer_kind.h"
#include "platform/file_digest.h"
#include "platform/file_system.h"
#include "platform/utf8_path.h"
#include "run_log.h"
#include "run_tasks.h"
#include "tool_run.h"

namespace brevault::deployer {

namespace fs = std::filesystem;

namespace {

// An installer that waits on a hidden dialog would hold the first start forever.
constexpr std::chrono::hours kTaskDeadline{2};

class TaskRunner {
 public:
  TaskRunner(const EngineSystem& system, fs::path runList)
      : system_(system),
        log_(system),
        runList_(std::move(runList)),
        folder_(runList_.parent_path()) {}

  int Run() {
    // A log file that cannot be opened only produces a warning; the tasks still run with console
    // output.
    Status opened = log_.Open(folder_ / "Logs" / LogFileName("tasks", system_.now()));
    if (!opened) log_.Line("warning: " + opened.error().message());
    Result<std::string> text = platform::ReadFile(runList_);
    // A read or parse failure ends the run with 1 before any task starts.
    if (!text) return Stop(Fail("failed to read the task list", text.error()));
    Result<RunList> list = ParseRunTasks(*text);
    if (!list) return Stop(Fail("failed to read the task list", list.error()));
    log_.Line(fmt::format("Running {} task(s) of template {}", list->tasks.size(),
                          Quote(list->templateName)));
    std::vector<std::string> failed;
    for (size_t i = 0; i < list->tasks.size(); ++i) {
      const RunTask& task = list->tasks[i];
      log_.Line(fmt::format("[{}/{}] {}", i + 1, list->tasks.size(), task.label));
      Status done = RunOne(task, i + 1);
      // A failed task is recorded and the loop goes on to the next.
      if (done) {
        log_.Line(fmt::format("[{}/{}] {}: done", i + 1, list->tasks.size(), task.label));
      } else {
        log_.Line(fmt::format("[{}/{}] {}: failed: {}", i + 1, list->tasks.size(), task.label,
                              done.error().message()));
        failed.push_back(task.label);
      }
    }
    // Example: 5 tasks with 2 failures log "3 of 5 task(s) succeeded".
    size_t succeeded = list->tasks.size() - failed.size();
    log_.Line(fmt::format("Summary: {} of {} task(s) succeeded", succeeded, list->tasks.size()));
    for (const std::string& label : failed) log_.Line("  failed: " + label);
    return failed.empty() ? 0 : 1;
  }

 private:
  int Stop(Status failure) {
    log_.Line(failure.error().message());
    return 1;
  }

  Status RunOne(const RunTask& task, size_t number) {
    // Software tasks and autoSoftwareInstall scripts both have an installer to run.
    if (task.kind == "script" && !task.autoSoftwareInstall) return RunScript(task);
    return RunInstaller(task, number);
  }

  Status RunInstaller(const RunTask& task, size_t number) {
    fs::path installer = folder_ / platform::PathFromUtf8(task.installer);
    // The hash is verified only when the task carries one, and script installers carry none. The
    // lower-case hex digest is compared ignoring case, and a mismatched installer is never
    // started.
    if (!task.sha256.empty()) {
      Result<Sha256Digest> digest = platform::Sha256File(installer);
      if (!digest) return Fail("failed to read the installer", digest.error());
      if (!EqualsIgnoreCase(HexLower(*digest), task.sha256)) {
        return Fail(
            fmt::format("{} does not match its recorded SHA-256; it was not run", task.installer));
      }
    }
    Result<InstallerKind> kind = DetectInstallerKind(installer);
    if (!kind) return Fail(kind.error());
    // Each installer gets its own log, named by its 1-based task number; task 4 writes
    // Logs/task-4-install.log.
    fs::path installLog = folder_ / "Logs" / fmt::format("task-{}-install.log", number);
    Result<InstallCommand> command = SilentInstallCommand(*kind, installer, installLog);
    if (!command) return Fail(command.error());
    log_.Line(fmt::format("  {} installer, run silently", InstallerKindName(*kind)));
    return Finish(StartTool(system_, log_,
                            {.command = {.program = command->program,
                                         .args = command->args,
                                         .workingDir = installer.parent_path().string()},
                             .deadline = std::chrono::steady_clock::now() + kTaskDeadline}));
  }

  Status RunScript(const RunTask& task) {
    fs::path script = folder_ / platform::PathFromUtf8(task.script);
    fs::path assets = folder_ / platform::PathFromUtf8(task.assetFolder);
    // Any successful Lstat is enough; when the asset folder is missing, the script runs from the
    // run folder instead.
    std::string workingDir = platform::Lstat(assets) ? assets.string() : folder_.string();
    return Finish(
        StartTool(system_, log_,
                  {.command = {.program = "powershell.exe",
                               .args = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                        "Bypass", "-File", script.string()},
                               .workingDir = workingDir},
                   .deadline = std::chrono::steady_clock::now() + kTaskDeadline}));
  }

  // 0 and the codes that mean "done, restart later" succeed.
  Status Finish(const Result<platform::RunResult>& run) {
    // Checked in order: start failure, then timeout, then exit code. A timed-out run fails
    // whatever its code.
    if (!run) return Fail("failed to start", run.error());
    if (run->timedOut) return Fail("stopped after running for too long");
    if (IsSuccessExitCode(run->status.code)) {
      // A non-zero code that still counts as success is logged so it shows in the log.
      if (run->status.code != 0) log_.Line(fmt::format("  exit code {}", run->status.code));
      return Ok();
    }
    return Fail(fmt::format("exit code {}", run->status.code));
  }

  const EngineSystem& system_;
  RunLog log_;
  fs::path runList_;
  fs::path folder_;
};

}  // namespace

int RunInstalledTasks(const EngineSystem& system, const fs::path& runList) {
  return TaskRunner(system, runList).Run();
}

}  // namespace brevault::deployer
