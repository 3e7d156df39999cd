/*
 * Fans encoded Server-Sent Events out to one queue per client: Emit encodes an event once and
 * appends a copy to every subscription's queue, while each client's thread drains its own queue
 * through Next. The bus mutex guards the subscription list, and each subscription's mutex guards
 * its queue and closed flag; whenever both are held, the bus lock is taken first.
 */
#include "shell/event_bus.h"

#include <algorithm>

namespace brevault {

// A slow client must not grow without bound; it loses its oldest events and re-reads status
// when it reconnects.
constexpr size_t kMaxQueuedEvents = 10000;

std::optional<std::string> EventBus::Subscription::Next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // Wakes on a new event, on close or at the timeout; events still queued after close are handed
  // out before nullopt is returned.
  ready_.wait_for(lock, timeout, [&] { return closed_ || !queue_.empty(); });
  if (queue_.empty()) return std::nullopt;
  std::string event = std::move(queue_.front());
  queue_.pop_front();
  return event;
}

bool EventBus::Subscription::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

std::string EventBus::Encode(std::string_view name, const Json& payload) {
  std::string text = "event: ";
  text += name;
  text += "\ndata: ";
  text += WriteJsonCompact(payload);
  text += "\n\n";
  return text;
}

void EventBus::Emit(std::string_view name, const Json& payload) {
  std::string encoded = Encode(name, payload);
  std::lock_guard lock(mu_);
  for (const auto& subscription : subscriptions_) {
    {
      std::lock_guard queueLock(subscription->mu_);
      // A full queue drops its oldest event, so no more than 10000 events ever wait for one
      // client.
      if (subscription->queue_.size() >= kMaxQueuedEvents) subscription->queue_.pop_front();
      subscription->queue_.push_back(encoded);
    }
    // Notified after the queue lock is released, so the woken reader does not block on it at once.
    subscription->ready_.notify_one();
  }
}

std::shared_ptr<EventBus::Subscription> EventBus::Subscribe() {
  auto subscription = std::make_shared<Subscription>();
  std::lock_guard lock(mu_);
  subscriptions_.push_back(subscription);
  return subscription;
}

void EventBus::Unsubscribe(const std::shared_ptr<Subscription>& subscription) {
  std::lock_guard lock(mu_);
  std::erase(subscriptions_, subscription);
}

void EventBus::Close(const std::shared_ptr<Subscription>& subscription) {
  {
    std::lock_guard queueLock(subscription->mu_);
    subscription->closed_ = true;
  }
  subscription->ready_.notify_all();
  Unsubscribe(subscription);
}

void EventBus::CloseAll() {
  std::lock_guard lock(mu_);
  for (const auto& subscription : subscriptions_) {
    {
      std::lock_guard queueLock(subscription->mu_);
      subscription->closed_ = true;
    }
    subscription->ready_.notify_all();
  }
  subscriptions_.clear();
}

}  // namespace brevault
