// What the two loopback HTTP servers (the window's service and the assistant's bridge) share: every
// connection is served on a thread of its own from a pool that grows up to a bound, so idle or
// stalled clients cannot starve the others, and short limits on reading a request and on waiting
// for the next one, so a client that stops half-way soon gives its thread back. Handlers and the
// answers they stream are not limited: a long call or a long model answer runs to its end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

#include "common/error.h"

namespace brevault {

struct LocalHttpServerLimits {
  // Connections served at once; more wait in line for a thread.
  size_t maxThreads = 256;
  // How long a connection may wait for its next request, and an idle client for its first.
  std::chrono::seconds keepAliveTimeout{5};
  // How long one read of a request's headers or body may wait.
  std::chrono::milliseconds requestReadTimeout{std::chrono::seconds(5)};
  // How long one write of an answer may wait for a client that does not read.
  std::chrono::milliseconds writeTimeout{std::chrono::seconds(30)};
};

// Sets the limits and the server's task queue (a ConnectionThreads of `maxThreads`).
void ApplyLocalHttpServerLimits(httplib::Server& server, const LocalHttpServerLimits& limits);

// Binds `server` to `host`:`port` (0: a free port the system picks) and returns the port. The
// listening socket gets platform::SetListenSocketOptions, and a queue of connections not yet
// accepted as long as the system allows (the library's own holds five). Errors: the failed
// option or "listen tcp <host>:<port>: failed to bind".
Result<int> BindLocalHttpServer(httplib::Server& server, const std::string& host, int port);

// The server's task queue: each job (one connection) gets a thread of its own, a new one when
// every thread is busy, up to `maxThreads`; a thread left without work for a while ends.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(size_t maxThreads);
  ~ConnectionThreads() override;
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  void enqueue(std::function<void()> job) override;
  // Runs every queued job, then waits for all threads to end.
  void shutdown() override;

 private:
  struct Worker {
    std::thread thread;
    bool ended = false;
  };

  void Work(std::list<Worker>::iterator self);
  void JoinEndedWorkers();  // with `mu_` held

  const size_t maxThreads_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::list<Worker> workers_;
  size_t running_ = 0;  // threads started and not ended
  size_t idle_ = 0;     // threads waiting for a job
  bool stopping_ = false;
};

}  // namespace brevault
