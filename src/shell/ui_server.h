// The token-protected loopback HTTP server between the front end and the service.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "common/embedded_file.h"
#include "common/error.h"

namespace brevault {

struct App;
class EventBus;
class MethodRegistry;

struct UiServerOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0 picks a free port
  std::string token;
  // The front-end files to serve; empty means the bundle built into the program.
  std::span<const EmbeddedFile> files;
};

class UiServer {
 public:
  UiServer(App& app, EventBus& bus, const MethodRegistry& methods, const MethodRegistry& shellCalls,
           UiServerOptions options);
  ~UiServer();
  UiServer(const UiServer&) = delete;
  UiServer& operator=(const UiServer&) = delete;

  // Binds and starts serving on background threads.
  Status Start();
  // Ends event streams and stops serving; waits for the server threads.
  void Stop();

  int port() const;
  // The first URL, which hands the token to the page: http://127.0.0.1:<port>/?token=<token>
  std::string FirstUrl() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brevault
