// A loopback HTTPS proxy for tests: it answers "CONNECT host:port" with its own 200 and then
// relays the bytes of the tunnel both ways, as a company proxy does. It records the targets.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace brevault::testing {

class ConnectProxy {
 public:
  ConnectProxy() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    listen(listener_, 16);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    accepting_ = std::thread([this] { Accept(); });
  }
  ~ConnectProxy() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);  // wakes the accept
    accepting_.join();
    for (std::thread& tunnel : tunnels_) tunnel.join();
    close(listener_);
  }
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  int port() const { return port_; }
  // The "host:port" of every CONNECT so far; each call returns only the new ones.
  std::vector<std::string> TakeTargets() {
    std::lock_guard lock(mu_);
    return std::exchange(targets_, {});
  }

 private:
  static sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }

  void Accept() {
    while (true) {
      int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      tunnels_.emplace_back([this, client] { Tunnel(client); });
    }
  }

  // Reads the request head, connects to the loopback port it names and relays until either
  // side closes (or the proxy stops).
  void Tunnel(int client) {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && read(client, &c, 1) == 1) head += c;
    size_t colon = head.find(':');
    size_t end = head.find(' ', colon);
    if (!head.starts_with("CONNECT ") || colon == std::string::npos || end == std::string::npos) {
      close(client);
      return;
    }
    {
      std::lock_guard lock(mu_);
      targets_.push_back(head.substr(8, end - 8));
    }
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(std::stoi(head.substr(colon + 1, end - colon - 1)));
    if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      const char refused[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
      (void)!write(client, refused, sizeof refused - 1);
    } else {
      const char established[] = "HTTP/1.1 200 Connection established\r\n\r\n";
      if (write(client, established, sizeof established - 1) > 0) Relay(client, server);
    }
    close(server);
    close(client);
  }

  void Relay(int client, int server) {
    pollfd fds[] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buffer[16384];
    while (!stopping_) {
      if (poll(fds, 2, 100) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].revents == 0) continue;
        ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
        if (count <= 0 || write(fds[1 - i].fd, buffer, static_cast<size_t>(count)) != count) {
          return;
        }
      }
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread accepting_;
  std::vector<std::thread> tunnels_;  // touched by the accepting thread only, until it ends
  std::mutex mu_;
  std::vector<std::string> targets_;
};

}  // namespace brevault::testing
