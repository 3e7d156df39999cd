// A small HTTP server for tests, on a given local address and a free port, that records the
// paths it was asked for.
#pragma once

#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace brevault::testing {

class TestHttpServer {
 public:
  explicit TestHttpServer(const std::string& address = "127.0.0.1") {
    // Recorded before the answer is sent, so a client that got its answer sees the request.
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
      std::lock_guard lock(mu_);
      requests_.push_back(request.path);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    port_ = server_.bind_to_any_port(address);
    address_ = address;
  }
  ~TestHttpServer() { Stop(); }
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // Handlers are added before Start.
  httplib::Server& server() { return server_; }
  void Start() {
    serving_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop before the accept loop runs would be lost and leave the thread accepting forever.
    while (!server_.is_running()) std::this_thread::yield();
  }
  void Stop() {
    server_.stop();
    if (serving_.joinable()) serving_.join();
  }

  int port() const { return port_; }
  const std::string& address() const { return address_; }
  // The paths asked for so far, in order; each call returns only the new ones.
  std::vector<std::string> TakeRequests() {
    std::lock_guard lock(mu_);
    return std::exchange(requests_, {});
  }

 private:
  httplib::Server server_;
  std::thread serving_;
  std::string address_;
  int port_ = -1;
  std::mutex mu_;
  std::vector<std::string> requests_;
};

}  // namespace brevault::testing
