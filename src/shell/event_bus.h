// Fans events out to every connected event stream, in order per client.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/event_sink.h"

namespace brevault {

class EventBus : public EventSink {
 public:
  // One connected client's queue of encoded Server-Sent Events.
  class Subscription {
   public:
    // The next encoded event, or nullopt after `timeout` (send a keep-alive) or once closed.
    std::optional<std::string> Next(std::chrono::milliseconds timeout);
    bool closed() const;

   private:
    friend class EventBus;
    mutable std::mutex mu_;
    std::condition_variable ready_;
    std::deque<std::string> queue_;
    bool closed_ = false;
  };

  void Emit(std::string_view name, const Json& payload) override;

  std::shared_ptr<Subscription> Subscribe();
  void Unsubscribe(const std::shared_ptr<Subscription>& subscription);
  // Ends one stream: its Next returns at once and it receives no more events.
  void Close(const std::shared_ptr<Subscription>& subscription);
  // Ends every stream (server shutdown).
  void CloseAll();

  // "event: <name>\ndata: <json>\n\n"
  static std::string Encode(std::string_view name, const Json& payload);

 private:
  std::mutex mu_;
  std::vector<std::shared_ptr<Subscription>> subscriptions_;
};

}  // namespace brevault
