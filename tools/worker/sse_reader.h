// Server-sent events as they arrive: the data of each event, in order.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace brevault::worker {

class SseReader {
 public:
  using OnData = std::function<void(std::string_view data)>;

  // Hands the data of every event completed by `chunk` to `onData`; comments and fields other
  // than "data" are skipped, several "data" lines of one event are joined with line feeds.
  void Feed(std::string_view chunk, const OnData& onData);

 private:
  void Line(std::string_view line, const OnData& onData);

  std::string pending_;
  std::string data_;
  bool hasData_ = false;
};

}  // namespace brevault::worker
