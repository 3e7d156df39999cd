// RunProcess: one thread multiplexes the child's stdin, stdout and stderr with poll(2), so a child
// that writes a lot to both streams while we feed its stdin can never deadlock against us.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "platform/linux/pipe_io.h"
#include "platform/linux/spawned_child.h"
#include "platform/process.h"

namespace brevault::platform {

namespace {

using detail::SpawnedChild;
using Clock = std::chrono::steady_clock;

// Each ReadOnce takes at most 64 KiB from one pipe per poll round. A pipe holding more stays
// readable, so the next poll returns at once and the rest is read then.
constexpr size_t kReadChunk = 64 * 1024;
// Without a pidfd, poll cannot wake when the child exits, so its timeout is capped at this many
// milliseconds and HasExited runs at least that often.
constexpr int kExitPollIntervalMs = 10;

// One output pipe of the child. The splitter is set only when a non-empty line callback was given,
// and Deliver then feeds it; otherwise Deliver appends to capture. An empty fd marks the stream as
// finished.
struct OutputStream {
  std::string name;
  UniqueFd fd;
  std::string* capture = nullptr;        // captured whole, or
  const LineCallback* onLine = nullptr;  // handed over line by line
  std::optional<LineSplitter> splitter;
};

// out is always created. err is absent when stderr is merged into stdout, and in exists only when
// stdinText is set.
struct RunPipes {
  detail::Pipe out;
  std::optional<detail::Pipe> err;
  std::optional<detail::Pipe> in;
};

Result<RunPipes> MakeRunPipes(const RunOptions& options) {
  RunPipes pipes;
  auto out = detail::MakePipe();
  if (!out) return Fail(out.error());
  pipes.out = std::move(*out);
  if (!options.stderrToStdout) {
    auto err = detail::MakePipe();
    if (!err) return Fail(err.error());
    pipes.err = std::move(*err);
  }
  if (options.stdinText) {
    auto in = detail::MakePipe();
    if (!in) return Fail(in.error());
    pipes.in = std::move(*in);
  }
  return pipes;
}

// Holds references to the options, child and result, so it must not outlive them. The order of
// calls is AddOutput and SetStdin, then Prepare, then Run once.
class RunLoop {
 public:
  RunLoop(const RunOptions& options, SpawnedChild& child, RunResult& result)
      : options_(options), child_(child), result_(result), buffer_(kReadChunk) {}

  void AddOutput(std::string name, UniqueFd fd, std::string* capture, const LineCallback* onLine) {
    OutputStream stream{std::move(name), std::move(fd), capture, nullptr, std::nullopt};
    // An empty std::function counts as no callback, so that stream is captured whole and its
    // capture pointer must be non-null.
    if (onLine != nullptr && *onLine) {
      stream.onLine = onLine;
      stream.splitter.emplace(stream.name, options_.lines);
    }
    outputs_.push_back(std::move(stream));
  }

  void SetStdin(UniqueFd fd) { stdin_ = std::move(fd); }

  Status Prepare() {
    // The stop callback writes to this eventfd from another thread, and that write wakes a poll
    // that is blocked with no deadline.
    wake_ = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_.valid()) return Fail(SystemError("eventfd", errno));
    for (OutputStream& stream : outputs_) {
      // Non-blocking descriptors let ReadOnce and WriteStdin get EAGAIN instead of stalling the
      // one loop thread.
      if (Status ok = detail::SetNonBlocking(stream.fd.get()); !ok) return ok;
    }
    if (stdin_.valid()) return detail::SetNonBlocking(stdin_.get());
    return Ok();
  }

  void Run() {
    // If a stop was already requested, std::stop_callback runs the callback at once on this
    // thread. The counter is never read: the write only makes wake_ readable, and KillIfDue acts
    // on the stop in the next iteration.
    std::stop_callback wakeOnStop(options_.stop, [this] {
      uint64_t one = 1;
      [[maybe_unused]] ssize_t ignored = ::write(wake_.get(), &one, sizeof one);
    });
    while (true) {
      KillIfDue();
      if (!exited_) exited_ = child_.HasExited();
      // The child's exit alone does not end the loop, because output may still be buffered or
      // another process may still hold the pipes. The loop waits for every stream to reach end of
      // file, unless the child was killed.
      if (exited_ && (killed_ || !AnyOutputOpen())) break;
      PollOnce();
    }
    // A killed child may leave a writer behind (a grandchild outside its group): take what is
    // already buffered and stop there.
    if (killed_) DrainAvailable();
    // Streams still open here, which happens after a kill, are finished so that a splitter hands
    // over its unterminated last line.
    for (OutputStream& stream : outputs_) {
      if (stream.fd.valid()) EndOfStream(stream);
    }
  }

 private:
  bool AnyOutputOpen() const {
    for (const OutputStream& stream : outputs_) {
      if (stream.fd.valid()) return true;
    }
    return false;
  }

  // A stop request is checked before the deadline, so at most one of cancelled and timedOut is
  // set. Once killed_ is set, neither is looked at again.
  void KillIfDue() {
    if (killed_) return;
    if (options_.stop.stop_requested()) {
      result_.cancelled = true;
    } else if (options_.deadline && Clock::now() >= *options_.deadline) {
      result_.timedOut = true;
    } else {
      return;
    }
    KillChild();
  }

  void KillChild() {
    child_.Kill();
    killed_ = true;
  }

  // For example, with the deadline 2.3 ms away, ceil gives 3 and the cap leaves 3. With no
  // deadline and no pidfd the timeout is 10. A passed deadline gives 0. The 24-hour cap keeps the
  // int cast in range.
  int PollTimeoutMs() const {
    long long timeout = -1;
    if (!killed_ && options_.deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*options_.deadline - Clock::now());
      timeout = std::max(0LL, static_cast<long long>(left.count()));
    }
    if (!exited_ && child_.pidfd() < 0 && (timeout < 0 || timeout > kExitPollIntervalMs)) {
      timeout = kExitPollIntervalMs;
    }
    return static_cast<int>(std::min(timeout, 24LL * 3600 * 1000));
  }

  // The output streams are pushed first, so watched[i] belongs to readers[i] for every i below
  // readers.size().
  void PollOnce() {
    std::vector<pollfd> watched;
    std::vector<OutputStream*> readers;
    for (OutputStream& stream : outputs_) {
      if (!stream.fd.valid()) continue;
      watched.push_back({stream.fd.get(), POLLIN, 0});
      readers.push_back(&stream);
    }
    // The slot is used only while stdin_ is valid; otherwise this index holds the wake or pidfd
    // entry.
    const size_t stdinSlot = watched.size();
    if (stdin_.valid()) watched.push_back({stdin_.get(), POLLOUT, 0});
    // Once killed a stop request means nothing more, and its wake-up would stay readable.
    if (!killed_) watched.push_back({wake_.get(), POLLIN, 0});
    // A readable pidfd or wake fd only ends the poll. Their revents are not inspected, because the
    // next Run iteration checks for a stop and for the exit itself.
    if (!exited_ && child_.pidfd() >= 0) watched.push_back({child_.pidfd(), POLLIN, 0});

    // A timeout or a failed poll (EINTR, for instance) returns, and Run re-evaluates the kill,
    // exit and open-stream conditions.
    if (poll(watched.data(), watched.size(), PollTimeoutMs()) <= 0) return;
    for (size_t i = 0; i < readers.size(); ++i) {
      // Any revents, POLLHUP included, leads to a read. A hung-up pipe then reads 0 and reaches
      // EndOfStream.
      if (watched[i].revents != 0) ReadOnce(*readers[i]);
    }
    if (stdin_.valid() && watched[stdinSlot].revents != 0) WriteStdin();
  }

  // One read; false when nothing more is available now.
  bool ReadOnce(OutputStream& stream) {
    if (!stream.fd.valid()) return false;
    ssize_t got = detail::ReadRetrying(stream.fd.get(), buffer_.data(), buffer_.size());
    if (got < 0 && errno == EAGAIN) return false;
    if (got < 0) {
      // FailOutput drops every stream, not just this one.
      FailOutput(SystemError(fmt::format("read {}", stream.name), errno));
      return false;
    }
    if (got == 0) {
      EndOfStream(stream);
      return false;
    }
    Deliver(stream, std::string_view(buffer_.data(), static_cast<size_t>(got)));
    return true;
  }

  void Deliver(OutputStream& stream, std::string_view chunk) {
    if (!stream.splitter) {
      stream.capture->append(chunk);
      return;
    }
    // A failed Feed is handled like a failed read: the first error is recorded, the child is
    // killed and no more output is taken.
    if (Status fed = stream.splitter->Feed(chunk, *stream.onLine); !fed) {
      FailOutput(fed.error());
    }
  }

  // Finish passes any trailing text without a newline to the callback. Resetting fd makes
  // AnyOutputOpen stop counting this stream.
  void EndOfStream(OutputStream& stream) {
    if (stream.splitter) stream.splitter->Finish(*stream.onLine);
    stream.fd = UniqueFd();
  }

  // The caller sees the error; nothing more is read and the child goes.
  void FailOutput(const Error& error) {
    if (!result_.outputError) result_.outputError = error;
    // Killed before its pipes close, so it ends by our kill and not by a broken pipe.
    if (!killed_) KillChild();
    // The streams are dropped without Finish, so Run's final loop skips them and no partial line
    // is delivered after an error.
    for (OutputStream& stream : outputs_) stream.fd = UniqueFd();
  }

  // Each stream is read until EAGAIN, end of file or an error. Because the descriptors are
  // non-blocking, a writer left alive cannot hold this up.
  void DrainAvailable() {
    for (OutputStream& stream : outputs_) {
      while (ReadOnce(stream)) {
      }
    }
  }

  // For example, with 100 bytes of text and a pipe that takes 64, the offset becomes 64 and the
  // pipe stays open. The next POLLOUT writes 36, and the offset reaches 100. Closing the pipe then
  // gives the child end of file. Empty text, a write of 0 or any error other than EAGAIN closes
  // the pipe at once.
  void WriteStdin() {
    const std::string& text = *options_.stdinText;
    if (stdinOffset_ < text.size()) {
      ssize_t wrote = detail::WriteWithoutSigpipe(stdin_.get(), text.data() + stdinOffset_,
                                                  text.size() - stdinOffset_);
      if (wrote < 0 && errno == EAGAIN) return;
      // A child that stops reading early (EPIPE) simply gets no more input.
      if (wrote > 0) stdinOffset_ += static_cast<size_t>(wrote);
      if (wrote > 0 && stdinOffset_ < text.size()) return;
    }
    stdin_ = UniqueFd();
  }

  const RunOptions& options_;
  SpawnedChild& child_;
  RunResult& result_;
  std::vector<OutputStream> outputs_;
  UniqueFd stdin_;
  size_t stdinOffset_ = 0;
  UniqueFd wake_;
  std::vector<char> buffer_;
  bool killed_ = false;
  // Latched: once the exit is seen, HasExited is not called again and the pidfd is no longer
  // watched.
  bool exited_ = false;
};

}  // namespace

Result<RunResult> RunProcess(const RunOptions& options) {
  auto pipes = MakeRunPipes(options);
  if (!pipes) return Fail(pipes.error());

  detail::ChildStdio stdio;
  // -1 makes the child's stdin /dev/null.
  stdio.in = pipes->in ? pipes->in->read.get() : -1;
  stdio.out = pipes->out.write.get();
  // When stderr is merged, both of the child's streams write into the one stdout pipe, and only
  // one reader is added.
  stdio.err = pipes->err ? pipes->err->write.get() : pipes->out.write.get();
  auto child = SpawnedChild::Spawn(options.command, stdio);
  if (!child) return Fail(child.error());
  // Our copies of the child's ends go, or we would never see end of output.
  pipes->out.write = UniqueFd();
  if (pipes->err) pipes->err->write = UniqueFd();
  if (pipes->in) pipes->in->read = UniqueFd();

  RunResult result;
  // The loop refers to the child owned by the unique_ptr; its destructor, run when RunProcess
  // returns, kills and reaps any child not reaped.
  RunLoop loop(options, **child, result);
  loop.AddOutput("stdout", std::move(pipes->out.read), &result.out, &options.onStdoutLine);
  if (pipes->err) {
    loop.AddOutput("stderr", std::move(pipes->err->read), &result.err, &options.onStderrLine);
  }
  if (pipes->in) loop.SetStdin(std::move(pipes->in->write));
  if (Status ready = loop.Prepare(); !ready) return Fail(ready.error());  // child killed, reaped

  loop.Run();
  // Reaping only after Run has ended means the pid stays unreaped, and its group stays valid for
  // Kill, for as long as the loop might use it.
  result.status = (*child)->Reap();
  return result;
}

}  // namespace brevault::platform
