// Configuration scripts through libproxy, loaded at first use when it is installed. One factory
// serves the whole process; it is never freed.
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/desktop_proxy.h"
#include "platform/shared_library.h"

namespace brevault::platform {

namespace {

struct Libproxy {
  using NewFactory = void* (*)();
  using GetProxies = char** (*)(void*, const char*);
  using FreeProxies = void (*)(char**);

  void* factory = nullptr;
  GetProxies getProxies = nullptr;
  FreeProxies freeProxies = nullptr;
  std::mutex mu;  // one query at a time: script evaluation is not known to be reentrant
};

// Empty when libproxy cannot be loaded; not retried.
Libproxy* SharedLibproxy() {
  static Libproxy* shared = []() -> Libproxy* {
    auto library = SharedLibrary::Open("libproxy.so.1");
    if (!library) return nullptr;
    auto create = library->Symbol("px_proxy_factory_new");
    auto get = library->Symbol("px_proxy_factory_get_proxies");
    auto release = library->Symbol("px_proxy_factory_free_proxies");
    if (!create || !get || !release) return nullptr;
    auto* proxy = new Libproxy;
    proxy->factory = reinterpret_cast<Libproxy::NewFactory>(*create)();
    proxy->getProxies = reinterpret_cast<Libproxy::GetProxies>(*get);
    proxy->freeProxies = reinterpret_cast<Libproxy::FreeProxies>(*release);
    if (proxy->factory == nullptr) {
      delete proxy;
      return nullptr;
    }
    return proxy;
  }();
  return shared;
}

}  // namespace

std::optional<ProxyAnswer> LibproxyAnswer(const std::vector<std::string>& proxies) {
  if (proxies.empty()) return std::nullopt;
  if (proxies.front() == "direct://") return ProxyAnswer{kProxyAccessDirect, "", ""};
  ProxyAnswer answer{kProxyAccessNamed, "", ""};
  for (std::string entry : proxies) {
    if (entry == "direct://") {
      entry = "DIRECT";
    } else if (entry.starts_with("socks://")) {
      entry = "socks5://" + entry.substr(8);
    } else if (!entry.starts_with("http://") && !entry.starts_with("https://") &&
               !entry.starts_with("socks5://")) {
      continue;  // a kind of proxy the transport cannot use
    }
    if (!answer.proxy.empty()) answer.proxy += ";";
    answer.proxy += entry;
  }
  if (answer.proxy.empty()) return std::nullopt;
  return answer;
}

std::optional<ProxyAnswer> QueryLibproxy(const std::string& url) {
  Libproxy* proxy = SharedLibproxy();
  if (proxy == nullptr) return std::nullopt;
  std::vector<std::string> proxies;
  {
    std::lock_guard lock(proxy->mu);
    char** list = proxy->getProxies(proxy->factory, url.c_str());
    if (list == nullptr) return std::nullopt;
    for (char** entry = list; *entry != nullptr; ++entry) proxies.emplace_back(*entry);
    proxy->freeProxies(list);
  }
  return LibproxyAnswer(proxies);
}

}  // namespace brevault::platform
