/*
 * Starts a child with posix_spawn and tracks it until it is reaped. Spawn resolves the program and
 * checks the working folder. It then builds argv and envp, and lets SpawnSetup set the child's
 * stdio, folder, closed descriptors, process group and signal state for a single posix_spawn call,
 * after which it opens a pidfd when the kernel offers one. HasExited peeks with WNOWAIT so the pid
 * stays reserved for group kills, and Reap collects the status once. A mutex keeps kills and peeks
 * from racing the reap.
 */
#include "platform/linux/spawned_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

// Passed as the child's environment when the command gives none.
extern char** environ;

namespace brevault::platform::detail {

namespace {

// Without a pidfd, exits are noticed by polling at this interval.
constexpr std::chrono::milliseconds kExitPollInterval{10};

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Returns the first nonzero errno-style code and skips the steps after it. The dup2 actions onto
  // 0 to 2 run before the closefrom from 3, so the child keeps its stdio while the source
  // descriptors are closed.
  int Prepare(const ChildStdio& stdio, const std::string& workingDir) {
    int rc = Connect(stdio.in, STDIN_FILENO, O_RDONLY);
    if (rc == 0) rc = Connect(stdio.out, STDOUT_FILENO, O_WRONLY);
    if (rc == 0) rc = Connect(stdio.err, STDERR_FILENO, O_WRONLY);
    if (rc == 0 && !workingDir.empty()) {
      rc = posix_spawn_file_actions_addchdir_np(&actions_, workingDir.c_str());
    }
    // Descriptors of libraries that forgot close-on-exec must not leak either.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    if (rc == 0) rc = SetAttributes();
    return rc;
  }

  int Spawn(pid_t* pid, const std::string& path, char* const argv[], char* const envp[]) {
    return posix_spawn(pid, path.c_str(), &actions_, &attr_, argv, envp);
  }

 private:
  // A negative descriptor opens /dev/null with the given access. The mode 0 is unused because
  // O_CREAT is not set.
  int Connect(int from, int to, int nullFlags) {
    if (from < 0) return posix_spawn_file_actions_addopen(&actions_, to, "/dev/null", nullFlags, 0);
    return posix_spawn_file_actions_adddup2(&actions_, from, to);
  }

  int SetAttributes() {
    // Own process group (killed as a whole); no blocked signals; dispositions we may have set
    // to "ignore" go back to default.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD}) sigaddset(&defaults, sig);
    int rc = posix_spawnattr_setflags(
        &attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // A process group id of 0 makes the child lead a new group whose id is its pid, which is what
    // kill(-pid_) in Kill targets.
    if (rc == 0) rc = posix_spawnattr_setpgroup(&attr_, 0);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attr_, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr_, &defaults);
    return rc;
  }

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// The pointers point into the strings of items, which must stay alive and unchanged until
// posix_spawn returns. posix_spawn takes char* const[], hence the const_cast.
std::vector<char*> NullTerminated(const std::vector<std::string>& items) {
  std::vector<char*> pointers;
  pointers.reserve(items.size() + 1);
  for (const std::string& item : items) pointers.push_back(const_cast<char*>(item.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

Result<std::string> ProgramPath(const std::string& program) {
  if (program.empty()) return Fail("exec: no program given");
  // A name containing a slash is used as given, relative to the current folder when it does not
  // start with one. Otherwise the name is looked up with LookPath.
  if (program.find('/') != std::string::npos) return program;
  return LookPath(program);
}

// Checking before the spawn reports a missing or non-folder path as a chdir error with its errno,
// rather than as a failed start.
Status CheckWorkingDir(const std::string& dir) {
  if (dir.empty()) return Ok();
  struct stat info;
  if (stat(dir.c_str(), &info) != 0) return Fail(SystemError("chdir", dir, errno));
  if (!S_ISDIR(info.st_mode)) return Fail(SystemError("chdir", dir, ENOTDIR));
  return Ok();
}

// code is set only on a normal exit and signal only on a death by signal, so other raw statuses
// leave both unset.
ExitStatus StatusFromWait(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

// Uses the same rule as the run loop. With a deadline 4.2 ms away and a pidfd, the result is 5.
// Without a pidfd and without a deadline, it is 10.
int PollTimeoutMs(std::optional<SpawnedChild::Clock::time_point> deadline, bool havePidfd) {
  using std::chrono::ceil;
  using std::chrono::milliseconds;
  long long timeout = -1;
  if (deadline) {
    auto left = ceil<milliseconds>(*deadline - SpawnedChild::Clock::now()).count();
    timeout = std::max(0LL, static_cast<long long>(left));
  }
  if (!havePidfd && (timeout < 0 || timeout > kExitPollInterval.count())) {
    timeout = kExitPollInterval.count();
  }
  return static_cast<int>(std::min(timeout, 24LL * 3600 * 1000));
}

}  // namespace

Result<std::unique_ptr<SpawnedChild>> SpawnedChild::Spawn(const Command& command,
                                                          const ChildStdio& stdio) {
  auto path = ProgramPath(command.program);
  if (!path) return Fail(path.error());
  if (Status dir = CheckWorkingDir(command.workingDir); !dir) return Fail(dir.error());

  // argv[0] is the program as the command names it, not the resolved path.
  std::vector<std::string> argvItems{command.program};
  argvItems.insert(argvItems.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv = NullTerminated(argvItems);
  std::vector<char*> envp;
  if (command.env) envp = NullTerminated(*command.env);

  SpawnSetup setup;
  if (int rc = setup.Prepare(stdio, command.workingDir); rc != 0) {
    return Fail(SystemError("start", *path, rc));
  }
  pid_t pid = 0;
  int rc = setup.Spawn(&pid, *path, argv.data(), command.env ? envp.data() : environ);
  if (rc != 0) return Fail(SystemError("start", *path, rc));

  // The child is ours and unreaped, so its pid cannot have been reused yet.
  // Through syscall(2): this glibc's <sys/pidfd.h> declares pidfd_open without C linkage.
  UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  return std::unique_ptr<SpawnedChild>(new SpawnedChild(pid, std::move(pidfd)));
}

// Kill does nothing once the child is reaped, and Reap then returns the stored status, so
// destroying an already reaped child is harmless.
SpawnedChild::~SpawnedChild() {
  Kill();
  Reap();
}

bool SpawnedChild::HasExited() {
  std::lock_guard lock(mu_);
  if (reaped_) return true;
  siginfo_t info{};
  int rc;
  do {
    rc = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (rc < 0 && errno == EINTR);
  // ECHILD: someone reaped it behind our back (SIGCHLD set to ignore); it is gone either way.
  if (rc < 0) return errno == ECHILD;
  // info is zeroed and WNOHANG returns at once, so si_pid stays 0 while the child still runs.
  return info.si_pid == pid_;
}

bool SpawnedChild::WaitExit(std::optional<Clock::time_point> deadline) {
  while (!HasExited()) {
    if (deadline && Clock::now() >= *deadline) return false;
    pollfd watch{pidfd_.get(), POLLIN, 0};
    int count = pidfd_.valid() ? 1 : 0;
    // With no pidfd, poll watches zero descriptors and simply sleeps for the capped timeout before
    // HasExited is checked again.
    poll(&watch, count, PollTimeoutMs(deadline, pidfd_.valid()));
  }
  return true;
}

void SpawnedChild::Kill() {
  std::lock_guard lock(mu_);
  if (reaped_) return;
  // The negative pid targets the whole group. The lock prevents the pid from being reaped, and so
  // reused, between the check and the kills.
  kill(-pid_, SIGKILL);
  // The child may have left its group; it still goes.
  kill(pid_, SIGKILL);
}

ExitStatus SpawnedChild::Reap() {
  // The wait runs before the lock is taken. HasExited takes mu_ itself, and std::mutex is not
  // recursive; waiting here also keeps the lock free during a long wait.
  WaitExit(std::nullopt);
  std::lock_guard lock(mu_);
  if (reaped_) return status_;
  int raw = 0;
  pid_t rc;
  do {
    rc = waitpid(pid_, &raw, 0);
  } while (rc < 0 && errno == EINTR);
  reaped_ = true;
  // If waitpid fails (ECHILD, for instance), status_ keeps its default value, yet the child still
  // counts as reaped.
  if (rc == pid_) status_ = StatusFromWait(raw);
  return status_;
}

}  // namespace brevault::platform::detail
