#include "platform/read_ahead.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

namespace brevault::platform {

namespace {

constexpr std::align_val_t kBufferAlignment{4096};

struct AlignedDelete {
  void operator()(unsigned char* memory) const { ::operator delete[](memory, kBufferAlignment); }
};
using Buffer = std::unique_ptr<unsigned char[], AlignedDelete>;

// A piece read and waiting to be taken: which buffer and how many bytes; 0 bytes ends the stream.
struct Filled {
  size_t buffer = 0;
  size_t size = 0;
};

// The hand-over between the reading thread and the taking one.
class Ring {
 public:
  explicit Ring(size_t depth) {
    for (size_t i = 0; i < depth; ++i) free_.push_back(i);
  }

  // The next free buffer, or none once the taker stopped.
  std::optional<size_t> Acquire() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || !free_.empty(); });
    if (stopped_) return std::nullopt;
    size_t buffer = free_.front();
    free_.pop_front();
    return buffer;
  }
  void Publish(Filled piece) {
    std::lock_guard lock(mutex_);
    filled_.push_back(piece);
    changed_.notify_all();
  }
  void Fail(Error error) {
    std::lock_guard lock(mutex_);
    readError_ = std::move(error);
    changed_.notify_all();
  }
  // The next piece read, or the reader's failure.
  Result<Filled> Next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return readError_ || !filled_.empty(); });
    if (!filled_.empty()) {
      Filled piece = filled_.front();
      filled_.pop_front();
      return piece;
    }
    return std::unexpected(*readError_);
  }
  void Release(size_t buffer) {
    std::lock_guard lock(mutex_);
    free_.push_back(buffer);
    changed_.notify_all();
  }
  void Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<size_t> free_;         // guarded by mutex_
  std::deque<Filled> filled_;       // guarded by mutex_
  std::optional<Error> readError_;  // guarded by mutex_
  bool stopped_ = false;            // guarded by mutex_
};

}  // namespace

Status ReadAhead(const ReadPiece& read, const TakePiece& take, size_t pieceSize, size_t depth) {
  std::vector<Buffer> buffers;
  for (size_t i = 0; i < depth; ++i) {
    buffers.emplace_back(new (kBufferAlignment) unsigned char[pieceSize]);
  }
  Ring ring(depth);
  std::jthread reader([&] {
    for (;;) {
      std::optional<size_t> buffer = ring.Acquire();
      if (!buffer) return;
      Result<size_t> got = read(std::span(buffers[*buffer].get(), pieceSize));
      if (!got) {
        ring.Fail(got.error());
        return;
      }
      ring.Publish({*buffer, *got});
      if (*got == 0) return;
    }
  });
  Status outcome = Ok();
  for (;;) {
    Result<Filled> piece = ring.Next();
    if (!piece) {
      outcome = Fail(piece.error());
      break;
    }
    if (piece->size == 0) break;
    Status taken = take(std::span<const unsigned char>(buffers[piece->buffer].get(), piece->size));
    ring.Release(piece->buffer);
    if (!taken) {
      outcome = taken;
      break;
    }
  }
  ring.Stop();
  return outcome;
}

}  // namespace brevault::platform
