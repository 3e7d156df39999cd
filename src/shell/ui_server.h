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
  // Event streams open at once; a new one beyond this ends the oldest, so a page that reconnects
  // always gets its stream and streams never take every connection thread.
  size_t maxEventStreams = 16;
};

class UiServer {
 public:
  // `files` are the front-end files to serve; none means the bundle built into the program.
  UiServer(App& app, EventBus& bus, const MethodRegistry& methods, const MethodRegistry& shellCalls,
           UiServerOptions options, std::span<const EmbeddedFile> files = {});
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
