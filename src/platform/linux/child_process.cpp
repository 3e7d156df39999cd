/*
 * Runs a child program with its stdin, stdout and stderr on pipes, and offers writing, reading,
 * waiting and killing. Start makes all three pipes before spawning, gives the child its ends and
 * moves the parent's ends into Impl. Writes to stdin and closing it are serialized by stdinMu,
 * while reads of stdout and stderr take no lock. Close gives up stdin within the grace period,
 * then waits, kills the child if it is still running, and reaps it.
 */
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/linux/pipe_io.h"
#include "platform/linux/spawned_child.h"
#include "platform/linux/unique_fd.h"
#include "platform/process.h"

namespace brevault::platform {

namespace {

// The buffer ReadLines reads into, 65536 bytes per Read.
constexpr size_t kReadChunk = 64 * 1024;

// Polled rather than timed_mutex: the wait is rare and short, and tools see plain locks.
bool LockBefore(std::mutex& mu, detail::SpawnedChild::Clock::time_point until) {
  // Tries the lock every millisecond. On false the lock is not held, and Close goes straight on to
  // the wait and kill without closing stdin.
  while (!mu.try_lock()) {
    if (detail::SpawnedChild::Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

const char* StreamName(ChildStream stream) {
  return stream == ChildStream::kStdout ? "stdout" : "stderr";
}

}  // namespace

struct ChildProcess::Impl {
  // Members go in reverse order: the pipes close first, then the child is killed and reaped.
  std::unique_ptr<detail::SpawnedChild> child;
  std::mutex stdinMu;  // guards inFd: whole writes, and closing
  UniqueFd inFd;
  UniqueFd outFd;
  UniqueFd errFd;

  int FdOf(ChildStream stream) const {
    return stream == ChildStream::kStdout ? outFd.get() : errFd.get();
  }
};

Result<std::unique_ptr<ChildProcess>> ChildProcess::Start(const Command& command) {
  auto in = detail::MakePipe();
  if (!in) return Fail(in.error());
  auto out = detail::MakePipe();
  if (!out) return Fail(out.error());
  auto err = detail::MakePipe();
  if (!err) return Fail(err.error());

  // The child gets the read end of the stdin pipe and the write ends of the stdout and stderr
  // pipes; the opposite ends are moved into Impl below.
  detail::ChildStdio stdio{in->read.get(), out->write.get(), err->write.get()};
  auto child = detail::SpawnedChild::Spawn(command, stdio);
  if (!child) return Fail(child.error());
  auto impl = std::make_unique<Impl>();
  impl->child = std::move(*child);
  impl->inFd = std::move(in->write);
  impl->outFd = std::move(out->read);
  impl->errFd = std::move(err->read);
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ChildProcess::~ChildProcess() = default;

int ChildProcess::pid() const { return static_cast<int>(impl_->child->pid()); }

Status ChildProcess::Write(std::string_view data) {
  std::lock_guard lock(impl_->stdinMu);
  // After CloseStdin or Close the descriptor is invalid, so a later write fails with this error.
  if (!impl_->inFd.valid()) return Fail("write stdin: file already closed");
  while (!data.empty()) {
    // Short writes loop until all of `data` is sent, and the lock is held the whole time so two
    // callers' data cannot interleave.
    ssize_t wrote = detail::WriteWithoutSigpipe(impl_->inFd.get(), data.data(), data.size());
    if (wrote < 0) return Fail(SystemError("write stdin", errno));
    data.remove_prefix(static_cast<size_t>(wrote));
  }
  return Ok();
}

void ChildProcess::CloseStdin() {
  std::lock_guard lock(impl_->stdinMu);
  impl_->inFd = UniqueFd();
}

Result<size_t> ChildProcess::Read(ChildStream stream, std::span<char> buffer) {
  // A result of 0 is end of stream. The descriptor comes from FdOf and is read without a lock.
  ssize_t got = detail::ReadRetrying(impl_->FdOf(stream), buffer.data(), buffer.size());
  if (got < 0) return Fail(SystemError(fmt::format("read {}", StreamName(stream)), errno));
  return static_cast<size_t>(got);
}

Status ChildProcess::ReadLines(ChildStream stream, const LineOptions& options,
                               const LineCallback& onLine) {
  LineSplitter splitter(StreamName(stream), options);
  std::vector<char> buffer(kReadChunk);
  while (true) {
    auto got = Read(stream, buffer);
    if (!got) return Fail(got.error());
    // Zero bytes means end of stream and leads to Finish. A read or Feed failure returns early
    // without calling Finish.
    if (*got == 0) break;
    if (Status fed = splitter.Feed(std::string_view(buffer.data(), *got), onLine); !fed) {
      return fed;
    }
  }
  splitter.Finish(onLine);
  return Ok();
}

void ChildProcess::Kill() { impl_->child->Kill(); }

ExitStatus ChildProcess::Wait() { return impl_->child->Reap(); }

std::optional<ExitStatus> ChildProcess::WaitFor(std::chrono::milliseconds timeout) {
  // Unset on timeout, with the child left running and unreaped so Wait or Close can still collect
  // it.
  if (!impl_->child->WaitExit(detail::SpawnedChild::Clock::now() + timeout)) return std::nullopt;
  return impl_->child->Reap();
}

ExitStatus ChildProcess::Close(std::chrono::milliseconds grace) {
  auto until = detail::SpawnedChild::Clock::now() + grace;
  // A writer stuck on a full pipe holds the lock; the kill below frees it.
  if (LockBefore(impl_->stdinMu, until)) {
    impl_->inFd = UniqueFd();
    impl_->stdinMu.unlock();
  }
  // If the child has not exited when the grace period ends, it is killed, and Reap then collects
  // an exit status either way.
  if (!impl_->child->WaitExit(until)) impl_->child->Kill();
  return impl_->child->Reap();
}

}  // namespace brevault::platform
