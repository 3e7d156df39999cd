// Reading a stream on a second thread while the caller works on what was already read, so a
// slow medium and the work on its bytes (hashing) overlap instead of taking turns.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "common/error.h"

namespace brevault::platform {

// Fills the buffer from the stream; the count read, 0 at its end.
using ReadPiece = std::function<Result<size_t>(std::span<unsigned char> buffer)>;
// Takes one piece, in stream order.
using TakePiece = std::function<Status(std::span<const unsigned char> piece)>;

// Runs `read` on its own thread, at most `depth` pieces of `pieceSize` bytes ahead of `take`
// (buffers aligned to 4 KiB, as cache-bypassing reads want). The first failure of either side
// stops both and is returned. A short piece does not end the stream; only 0 does.
Status ReadAhead(const ReadPiece& read, const TakePiece& take, size_t pieceSize, size_t depth);

}  // namespace brevault::platform
