// Running external programs: explicit arguments (never a shell), optional explicit environment,
// working folder, stdin text, stdout/stderr captured or streamed by line, deadline and kill, and
// the exit status. `RunProcess` covers a program that runs to its end; `ChildProcess` is a
// long-lived child talked to over its standard streams. Every child gets its own process group, so
// a kill reaches what it started too, and is always reaped.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "platform/line_splitter.h"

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

  // What went wrong once the program had started: "failed to read output: %w", "timed out",
  // "cancelled" or the exit status ("exit status 2", "signal: killed"); none on success.
  Status Failure() const;
};

// Starts the program and waits for it. The error is a failure to start; everything after the
// start is in the result. Without a deadline or stop request a program that never ends blocks.
Result<RunResult> RunProcess(const RunOptions& options);

// The failure of a run: the start failure, or `Failure()` of a run that started.
Status RunFailure(const Result<RunResult>& run);

// What the error of a failed run quotes besides its cause.
struct RunQuote {
  bool stdoutToo = false;    // "\nstdout: ..." after the standard error
  bool evenIfEmpty = false;  // a stream that printed nothing is still named
};

// The one way a failed run becomes an error. None when the run started and succeeded; else
// "context: cause" with the cause (`RunFailure`) kept in the chain, followed by "\nstderr: " and
// the trimmed standard error when there is some, and by "\nstdout: " and the trimmed standard
// output when `quote` asks for it. An empty context leaves the cause unwrapped.
Status CheckRun(const Result<RunResult>& run, std::string_view context, RunQuote quote = {});

// Starts a program that lives on by itself (a file manager, a browser) without waiting for it:
// stdin and the outputs on /dev/null, its own process group, never killed by us, reaped in the
// background. The error is a failure to start.
Status StartDetached(const Command& command);
// StartDetached that first waits up to `patience` for the program to end by itself, for openers
// that finish at once and tell by their exit status whether anything opened: the status when it
// ended in time, none when it is still running (then it is left to run as above).
Result<std::optional<ExitStatus>> StartDetachedAndWatch(const Command& command,
                                                        std::chrono::milliseconds patience);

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

  // The system's id of the child process.
  int pid() const;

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
  // The child and its pipes, as the system keeps them.
  struct Impl;
  explicit ChildProcess(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
};

}  // namespace brevault::platform
