// RunProcess: one thread waits on the child's stdout, stderr and stdin (overlapped pipe I/O), the
// child itself, a stop request and the deadline at once, so a child that writes a lot to both
// streams while we feed its stdin can never deadlock against us.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "platform/process.h"
#include "platform/windows/child_pipes.h"
#include "platform/windows/spawned_process.h"
#include "platform/windows/system_error.h"

namespace brevault::platform {

namespace {

using windows::SpawnedProcess;
using windows::UniqueHandle;
using Clock = std::chrono::steady_clock;

constexpr DWORD kReadChunk = 64 * 1024;
constexpr size_t kWriteChunk = 1 << 20;

// One overlapped operation at a time on our end of a pipe. It must not move while one is
// pending, so these live behind pointers.
struct PipeIo {
  UniqueHandle pipe;
  UniqueHandle event;  // manual reset, signalled when the operation completes
  OVERLAPPED overlapped{};
  bool pending = false;

  // Begins an operation; false when it failed at once (the error is the last error).
  template <typename Start>
  bool Begin(Start start) {
    overlapped = OVERLAPPED{};
    overlapped.hEvent = event.get();
    ResetEvent(event.get());
    if (!start(&overlapped) && GetLastError() != ERROR_IO_PENDING) return false;
    pending = true;
    return true;
  }

  // The outcome of the pending operation; `wait`: block until it is there.
  bool Finish(DWORD& transferred, bool wait) {
    pending = false;
    return GetOverlappedResult(pipe.get(), &overlapped, &transferred, wait ? TRUE : FALSE) != 0;
  }

  bool Completed() const { return pending && WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0; }

  // Stops a pending operation; what it transferred before that is returned.
  DWORD Cancel() {
    DWORD transferred = 0;
    if (!pending) return 0;
    CancelIoEx(pipe.get(), &overlapped);
    if (!Finish(transferred, true)) return 0;
    return transferred;
  }

  void Close() {
    Cancel();
    pipe.Reset();
  }
};

Result<std::unique_ptr<PipeIo>> MakePipeIo(UniqueHandle pipe) {
  auto io = std::make_unique<PipeIo>();
  io->pipe = std::move(pipe);
  io->event = UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!io->event.valid()) return Fail(windows::LastError("create event", ""));
  return io;
}

struct OutputStream {
  std::string name;
  std::unique_ptr<PipeIo> io;
  std::vector<char> buffer = std::vector<char>(kReadChunk);
  std::string* capture = nullptr;        // captured whole, or
  const LineCallback* onLine = nullptr;  // handed over line by line
  std::optional<LineSplitter> splitter;

  bool open() const { return io && io->pipe.valid(); }
};

class RunLoop {
 public:
  RunLoop(const RunOptions& options, SpawnedProcess& child, RunResult& result)
      : options_(options), child_(child), result_(result) {}

  void AddOutput(std::string name, std::unique_ptr<PipeIo> io, std::string* capture,
                 const LineCallback* onLine) {
    auto stream = std::make_unique<OutputStream>();
    stream->name = std::move(name);
    stream->io = std::move(io);
    stream->capture = capture;
    if (onLine != nullptr && *onLine) {
      stream->onLine = onLine;
      stream->splitter.emplace(stream->name, options_.lines);
    }
    outputs_.push_back(std::move(stream));
  }

  void SetStdin(std::unique_ptr<PipeIo> io) { stdin_ = std::move(io); }

  Status Prepare() {
    wake_ = UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!wake_.valid()) return Fail(windows::LastError("create event", ""));
    return Ok();
  }

  void Run() {
    std::stop_callback wakeOnStop(options_.stop, [this] { SetEvent(wake_.get()); });
    for (auto& stream : outputs_) StartRead(*stream);
    if (stdin_) StartWrite();
    while (true) {
      KillIfDue();
      if (!exited_) exited_ = WaitForSingleObject(child_.handle(), 0) == WAIT_OBJECT_0;
      if (exited_ && (killed_ || !AnyOutputOpen())) break;
      WaitOnce();
    }
    // A killed child may leave a writer behind (a process outside its job): take what is
    // already buffered and stop there.
    if (killed_) DrainAvailable();
    for (auto& stream : outputs_) {
      if (stream->open()) EndOfStream(*stream);
    }
    if (stdin_) stdin_->Close();
  }

 private:
  bool AnyOutputOpen() const {
    return std::any_of(outputs_.begin(), outputs_.end(),
                       [](const auto& stream) { return stream->open(); });
  }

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

  DWORD WaitTimeoutMs() const {
    if (killed_ || !options_.deadline) return INFINITE;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*options_.deadline - Clock::now());
    return static_cast<DWORD>(std::clamp<long long>(left.count(), 0, 24LL * 3600 * 1000));
  }

  void WaitOnce() {
    std::vector<HANDLE> watched;
    for (auto& stream : outputs_) {
      if (stream->open() && stream->io->pending) watched.push_back(stream->io->event.get());
    }
    if (stdin_ && stdin_->pipe.valid() && stdin_->pending) watched.push_back(stdin_->event.get());
    if (!exited_) watched.push_back(child_.handle());
    // Once killed a stop request means nothing more, and its wake-up would stay signalled.
    if (!killed_) watched.push_back(wake_.get());
    if (watched.empty()) return;
    DWORD woke = WaitForMultipleObjects(static_cast<DWORD>(watched.size()), watched.data(), FALSE,
                                        WaitTimeoutMs());
    if (woke == WAIT_FAILED) {
      FailOutput(windows::LastError("wait for the child", ""));
      return;
    }
    for (auto& stream : outputs_) {
      if (stream->open() && stream->io->Completed()) CompleteRead(*stream);
    }
    if (stdin_ && stdin_->pipe.valid() && stdin_->Completed()) CompleteWrite();
  }

  void StartRead(OutputStream& stream) {
    bool started = stream.io->Begin([&](OVERLAPPED* overlapped) {
      return ::ReadFile(stream.io->pipe.get(), stream.buffer.data(), kReadChunk, nullptr,
                        overlapped);
    });
    if (!started) ReadFailed(stream, GetLastError());
  }

  void CompleteRead(OutputStream& stream) {
    DWORD got = 0;
    if (!stream.io->Finish(got, false)) {
      ReadFailed(stream, GetLastError());
      return;
    }
    Deliver(stream, std::string_view(stream.buffer.data(), got));
    if (stream.open()) StartRead(stream);
  }

  void ReadFailed(OutputStream& stream, DWORD code) {
    // The child's end closed: the end of the stream.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED) {
      EndOfStream(stream);
      return;
    }
    FailOutput(windows::WindowsError(fmt::format("read {}", stream.name), "", code));
  }

  void Deliver(OutputStream& stream, std::string_view chunk) {
    if (chunk.empty()) return;
    if (!stream.splitter) {
      stream.capture->append(chunk);
      return;
    }
    if (Status fed = stream.splitter->Feed(chunk, *stream.onLine); !fed) {
      FailOutput(fed.error());
    }
  }

  void EndOfStream(OutputStream& stream) {
    if (stream.splitter) stream.splitter->Finish(*stream.onLine);
    stream.io->Close();
  }

  // The caller sees the error; nothing more is read and the child goes.
  void FailOutput(const Error& error) {
    if (!result_.outputError) result_.outputError = error;
    // Killed before its pipes close, so it ends by our kill and not by a broken pipe.
    if (!killed_) KillChild();
    for (auto& stream : outputs_) {
      if (stream->io) stream->io->Close();
    }
  }

  void DrainAvailable() {
    for (auto& stream : outputs_) {
      if (!stream->open()) continue;
      Deliver(*stream, std::string_view(stream->buffer.data(), stream->io->Cancel()));
      while (stream->open()) {
        DWORD available = 0;
        if (!PeekNamedPipe(stream->io->pipe.get(), nullptr, 0, nullptr, &available, nullptr) ||
            available == 0) {
          break;
        }
        DWORD got = 0;
        bool started = stream->io->Begin([&](OVERLAPPED* overlapped) {
          return ::ReadFile(stream->io->pipe.get(), stream->buffer.data(), kReadChunk, nullptr,
                            overlapped);
        });
        if (!started || !stream->io->Finish(got, true)) break;
        Deliver(*stream, std::string_view(stream->buffer.data(), got));
      }
    }
  }

  void StartWrite() {
    const std::string& text = *options_.stdinText;
    if (stdinOffset_ >= text.size()) {
      stdin_->Close();
      return;
    }
    DWORD size = static_cast<DWORD>(std::min(text.size() - stdinOffset_, kWriteChunk));
    bool started = stdin_->Begin([&](OVERLAPPED* overlapped) {
      return ::WriteFile(stdin_->pipe.get(), text.data() + stdinOffset_, size, nullptr, overlapped);
    });
    // A child that stops reading early simply gets no more input.
    if (!started) stdin_->Close();
  }

  void CompleteWrite() {
    DWORD wrote = 0;
    if (!stdin_->Finish(wrote, false)) {
      stdin_->Close();
      return;
    }
    stdinOffset_ += wrote;
    StartWrite();
  }

  const RunOptions& options_;
  SpawnedProcess& child_;
  RunResult& result_;
  std::vector<std::unique_ptr<OutputStream>> outputs_;
  std::unique_ptr<PipeIo> stdin_;
  size_t stdinOffset_ = 0;
  UniqueHandle wake_;
  bool killed_ = false;
  bool exited_ = false;
};

struct RunPipes {
  windows::PipeEnds out;
  std::optional<windows::PipeEnds> err;
  std::optional<windows::PipeEnds> in;
  UniqueHandle nullInput;
};

Result<RunPipes> MakeRunPipes(const RunOptions& options) {
  RunPipes pipes;
  auto out = windows::MakeChildOutputPipe();
  if (!out) return Fail(out.error());
  pipes.out = std::move(*out);
  if (!options.stderrToStdout) {
    auto err = windows::MakeChildOutputPipe();
    if (!err) return Fail(err.error());
    pipes.err = std::move(*err);
  }
  if (options.stdinText) {
    auto in = windows::MakeChildInputPipe();
    if (!in) return Fail(in.error());
    pipes.in = std::move(*in);
  } else {
    auto null = windows::OpenNullInput();
    if (!null) return Fail(null.error());
    pipes.nullInput = std::move(*null);
  }
  return pipes;
}

}  // namespace

Result<RunResult> RunProcess(const RunOptions& options) {
  auto pipes = MakeRunPipes(options);
  if (!pipes) return Fail(pipes.error());
  auto outIo = MakePipeIo(std::move(pipes->out.ours));
  if (!outIo) return Fail(outIo.error());
  std::unique_ptr<PipeIo> errIo, inIo;
  if (pipes->err) {
    auto io = MakePipeIo(std::move(pipes->err->ours));
    if (!io) return Fail(io.error());
    errIo = std::move(*io);
  }
  if (pipes->in) {
    auto io = MakePipeIo(std::move(pipes->in->ours));
    if (!io) return Fail(io.error());
    inIo = std::move(*io);
  }

  windows::ChildStdio stdio;
  stdio.in = pipes->in ? pipes->in->theirs.get() : pipes->nullInput.get();
  stdio.out = pipes->out.theirs.get();
  stdio.err = pipes->err ? pipes->err->theirs.get() : pipes->out.theirs.get();
  auto child = SpawnedProcess::Spawn(options.command, stdio);
  if (!child) return Fail(child.error());
  // Our copies of the child's ends go, or we would never see the end of its output.
  pipes->out.theirs.Reset();
  if (pipes->err) pipes->err->theirs.Reset();
  if (pipes->in) pipes->in->theirs.Reset();
  pipes->nullInput.Reset();

  RunResult result;
  RunLoop loop(options, **child, result);
  loop.AddOutput("stdout", std::move(*outIo), &result.out, &options.onStdoutLine);
  if (errIo) loop.AddOutput("stderr", std::move(errIo), &result.err, &options.onStderrLine);
  if (inIo) loop.SetStdin(std::move(inIo));
  if (Status ready = loop.Prepare(); !ready) return Fail(ready.error());  // child killed

  loop.Run();
  result.status = (*child)->Wait();
  return result;
}

}  // namespace brevault::platform
