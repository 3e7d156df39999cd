/*
 * Runs the automatic proxy lookup on a detached thread and waits for it under one deadline. A
 * process-wide slot lets only one lookup run at a time, and the shared Outcome lets the thread
 * finish after its caller has given up.
 */
#include "proxy/auto_proxy_lookup.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace brevault {

namespace {

// Whether a lookup runs. Never freed: a lookup that hangs may outlive everything else.
struct LookupSlot {
  std::mutex mu;
  std::condition_variable changed;
  bool busy = false;
};

LookupSlot& Slot() {
  static LookupSlot* slot = new LookupSlot;
  return *slot;
}

struct Outcome {
  bool done = false;
  std::optional<platform::ProxyAnswer> answer;
};

}  // namespace

std::optional<platform::ProxyAnswer> autoProxyWithinLimit(const std::string& url,
                                                          const std::string& autoConfigUrl,
                                                          bool autoDetect,
                                                          std::chrono::milliseconds limit) {
  // One deadline covers both waits: with a 10 s limit, 4 s spent waiting for the slot leaves 6 s
  // for this lookup.
  auto deadline = std::chrono::steady_clock::now() + limit;
  LookupSlot& slot = Slot();
  std::unique_lock lock(slot.mu);
  if (!slot.changed.wait_until(lock, deadline, [&] { return !slot.busy; })) return std::nullopt;
  auto outcome = std::make_shared<Outcome>();
  auto reader = platform::systemProxyReaders.autoProxyForUrl;
  try {
    std::thread([reader, url, autoConfigUrl, autoDetect, outcome, &slot] {
      std::optional<platform::ProxyAnswer> answer = reader(url, autoConfigUrl, autoDetect);
      std::lock_guard lock(slot.mu);
      outcome->done = true;
      outcome->answer = std::move(answer);
      slot.busy = false;
      slot.changed.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return std::nullopt;  // no thread to be had: as if there were no answer
  }
  // Setting busy after the thread starts still works: the thread must take mu to clear it, and
  // this caller holds mu until the wait below releases it.
  slot.busy = true;
  slot.changed.wait_until(lock, deadline, [&] { return outcome->done; });
  return outcome->done ? outcome->answer : std::nullopt;
}

}  // namespace brevault
