// Running external programs: explicit arguments (never a shell), optional explicit environment,
// working folder, stdin text, stdout/stderr captured or streamed by line, deadline and kill, and
// the exit status. `RunProcess` covers a program that runs to its end; `ChildProcess` is a
// long-lived child talked to over its standard streams. Every child gets its own process group, so
// a kill reaches what it started too, and is always reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "platform/line_splitter.h"
#include "platform/linux/unique_fd.h"

namespace brevault::platform {

// Wrapped in `exec: "<name>": executable file not found in $PATH`.
extern const Error ErrProgramNotFound;

// The file a program name stands for: a name with a slash is used as it is (it must be an
// executable file); a bare name is searched in the absolute folders of $PATH (relative entries
// are skipped, so the current folder is never searched by accident).
Result<std::string> LookPath(std::string_view name);
// The same with the search folders given as a PATH-style list.
Result<std::string> LookPathIn(std::string_view name, std::string_view searchPath);

struct Command {
  std::string program{};                          // a path, or a bare name looked up on our PATH
  std::vector<std::string> args{};                // without the program name
  std::optional<std::vector<std::string>> env{};  // "NAME=value" entries; unset: ours is inherited
  std::string workingDir{};                       // empty: ours
};

struct ExitStatus {
  int code = -1;   // the exit code when the program exited, else -1
  int signal = 0;  // the signal that ended it, else 0
  bool Success() const { return code == 0; }
  // "exit status 2", "signal: killed".
  std::string Describe() const;
};

struct RunOptions {
  Command command{};
  // Fed to stdin, which is then closed; unset: stdin reads as empty.
  std::optional<std::string> stdinText{};
  // Set: the stream is handed over line by line as it arrives instead of being captured. Both
  // run on the calling thread.
  LineCallback onStdoutLine{};
  LineCallback onStderrLine{};
  LineOptions lines{};
  // Both streams on one pipe, in the order the program wrote them; all of it counts as stdout.
  bool stderrToStdout = false;
  // Reached: the child's process group is killed (SIGKILL).
  std::optional<std::chrono::steady_clock::time_point> deadline{};
  // A stop request kills the child's process group.
  std::stop_token stop{};
};

struct RunResult {
  std::string out{};  // captured stdout (empty when streamed)
  std::string err{};  // captured stderr (empty when streamed or merged)
  ExitStatus status{};
  bool timedOut = false;   // killed because the deadline passed
  bool cancelled = false;  // killed on a stop request
  // Reading the output failed (an over-long line); the child was killed.
  std::optional<Error> outputError{};

  // None on exit status 0; else "exit status N" or "signal: NAME".
  Status ExitError() const;
  // Any failure of the run as one error: a read failure, "timed out", "cancelled" or the exit
  // status, followed by "\nstderr: " and the trimmed stderr when there is some.
  Status ErrorWithStderr() const;
};

// Starts the program and waits for it. The error is a failure to start; everything after the
// start is in the result. Without a deadline or stop request a program that never ends blocks.
Result<RunResult> RunProcess(const RunOptions& options);

namespace detail {
class SpawnedChild;
}

enum class ChildStream { kStdout, kStderr };

// A child with stdin, stdout and stderr on pipes. One thread may write while others read the
// two output streams; each stream has at most one reader at a time. Readers must be done before
// the object is destroyed.
class ChildProcess {
 public:
  static Result<std::unique_ptr<ChildProcess>> Start(const Command& command);
  // A child still running is killed and reaped.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const;

  // Writes all of `data` as one unit; concurrent writes never mix. A child that is gone gives an
  // error (never SIGPIPE).
  Status Write(std::string_view data);
  // The child sees end of input; later writes fail.
  void CloseStdin();

  // Blocks until some bytes arrive; 0 at the end of the stream.
  Result<size_t> Read(ChildStream stream, std::span<char> buffer);
  // Reads the stream to its end, handing each line to `onLine` on this thread.
  Status ReadLines(ChildStream stream, const LineOptions& options, const LineCallback& onLine);

  // SIGKILL to the child's process group; nothing once it has been reaped.
  void Kill();
  // Waits for the exit and reaps; later calls give the same status.
  ExitStatus Wait();
  // Unset when the child is still running after `timeout`.
  std::optional<ExitStatus> WaitFor(std::chrono::milliseconds timeout);
  // Closes stdin, gives the child `grace` to exit, then kills it; returns the exit status.
  ExitStatus Close(std::chrono::milliseconds grace);

 private:
  ChildProcess(std::unique_ptr<detail::SpawnedChild> child, UniqueFd stdinFd, UniqueFd stdoutFd,
               UniqueFd stderrFd);
  int FdOf(ChildStream stream) const;

  std::unique_ptr<detail::SpawnedChild> child_;
  std::mutex stdinMu_;  // guards stdin_: whole writes, and closing
  UniqueFd stdin_;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

}  // namespace brevault::platform
