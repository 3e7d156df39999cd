#include "http_server/local_http_server.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "platform/socket_options.h"

namespace brevault {

namespace {

// A burst of connections leaves threads behind; they end once nothing has come for this long.
constexpr auto kIdleThreadLifetime = std::chrono::seconds(30);

}  // namespace

void ApplyLocalHttpServerLimits(httplib::Server& server, const LocalHttpServerLimits& limits) {
  size_t maxThreads = limits.maxThreads;
  server.new_task_queue = [maxThreads] { return new ConnectionThreads(maxThreads); };
  server.set_keep_alive_timeout(limits.keepAliveTimeout.count());
  server.set_read_timeout(limits.requestReadTimeout);
  server.set_write_timeout(limits.writeTimeout);
}

Result<int> BindLocalHttpServer(httplib::Server& server, const std::string& host, int port) {
  struct Listener {
    int socket = -1;
    std::optional<Error> optionsError;
  };
  auto listener = std::make_shared<Listener>();
  server.set_socket_options([listener](socket_t sock) {
    listener->socket = sock;
    if (Status set = platform::SetListenSocketOptions(sock); !set) {
      listener->optionsError = set.error();
    }
  });
  int bound =
      port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (listener->optionsError) return Fail(*listener->optionsError);
  if (bound <= 0) return Fail(fmt::format("listen tcp {}:{}: failed to bind", host, port));
  if (Status widened = platform::WidenListenQueue(listener->socket); !widened) {
    return Fail(widened.error());
  }
  return bound;
}

ConnectionThreads::ConnectionThreads(size_t maxThreads)
    : maxThreads_(std::max<size_t>(1, maxThreads)) {}

ConnectionThreads::~ConnectionThreads() { shutdown(); }

void ConnectionThreads::enqueue(std::function<void()> job) {
  std::lock_guard lock(mu_);
  JoinEndedWorkers();
  jobs_.push_back(std::move(job));
  if (jobs_.size() > idle_ && running_ < maxThreads_ && !stopping_) {
    auto self = workers_.emplace(workers_.end());
    try {
      self->thread = std::thread([this, self] { Work(self); });
      ++running_;
    } catch (const std::system_error&) {
      // No thread to be had: the job waits for one that is running or comes later.
      workers_.erase(self);
    }
  }
  ready_.notify_one();
}

void ConnectionThreads::Work(std::list<Worker>::iterator self) {
  std::unique_lock lock(mu_);
  while (true) {
    ++idle_;
    ready_.wait_for(lock, kIdleThreadLifetime, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) break;  // stopping, or idle too long
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
  --running_;
  self->ended = true;
}

void ConnectionThreads::JoinEndedWorkers() {
  // An ended worker has let go of `mu_` for good, so joining it under the lock is brief.
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (!it->ended) {
      ++it;
      continue;
    }
    it->thread.join();
    it = workers_.erase(it);
  }
}

void ConnectionThreads::shutdown() {
  std::list<Worker> workers;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    workers.swap(workers_);  // the workers' own iterators stay valid
  }
  ready_.notify_all();
  for (Worker& worker : workers) {
    if (worker.thread.joinable()) worker.thread.join();
  }
}

}  // namespace brevault
