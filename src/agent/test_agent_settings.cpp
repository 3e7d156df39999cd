/*
 * In test builds only, points the assistant's model bridge at a loopback HTTP server and replaces
 * the platform credential store with one held in process memory. UseTestModel checks the address
 * and copies the built-in bridge settings with the new upstream and plain-HTTP permission. It then
 * replaces app.agent.startBridge so that each later bridge start uses those settings, and installs
 * the memory store.
 */
#ifdef BREVAULT_TEST_HOOKS

#include "agent/test_agent_settings.h"

#include <map>
#include <memory>
#include <mutex>

#include "agent/agent_bridge_settings.h"
#include "app/app.h"
#include "common/url.h"
#include "platform/credentials.h"
#include "proxy/agent_proxy.h"

namespace brevault {

namespace {

// All three lambdas capture one shared Secrets, so stored keys last as long as any copy of the
// store and one mutex serializes every call. Loading a missing target fails with
// ErrCredentialNotFound; removing a missing one still succeeds.
platform::CredentialStore MemoryCredentialStore() {
  struct Secrets {
    std::mutex mu;
    std::map<std::string, std::string> byTarget;
  };
  auto secrets = std::make_shared<Secrets>();
  platform::CredentialStore store;
  store.store = [secrets](const std::string& target, const std::string& secret) -> Status {
    std::lock_guard lock(secrets->mu);
    secrets->byTarget[target] = secret;
    return Ok();
  };
  store.load = [secrets](const std::string& target) -> Result<std::string> {
    std::lock_guard lock(secrets->mu);
    auto found = secrets->byTarget.find(target);
    if (found == secrets->byTarget.end()) return Fail(platform::ErrCredentialNotFound);
    return found->second;
  };
  store.remove = [secrets](const std::string& target) -> Status {
    std::lock_guard lock(secrets->mu);
    secrets->byTarget.erase(target);
    return Ok();
  };
  return store;
}

}  // namespace

Status UseTestModel(App& app, const std::string& modelBaseUrl) {
  Result<Url> url = ParseUrl(modelBaseUrl);
  // A parse failure, any scheme but http, or a host off the loopback interface all give the same
  // error before anything is changed.
  if (!url || url->scheme != "http" || !IsLoopbackHost(url->Hostname())) {
    return Fail("--test-model-url must be http://127.0.0.1:<port>/...");
  }
  AgentBridgeSettings settings = BuiltInAgentBridgeSettings();
  settings.upstreamBaseUrl = modelBaseUrl;
  settings.allowPlainHttpOnLoopback = true;
  app.agent.startBridge = [settings](App& app, const std::string& token,
                                     const std::filesystem::path& workspace) {
    return startAgentBridgeWithSettings(app, token, workspace, settings);
  };
  platform::credentials = MemoryCredentialStore();
  return Ok();
}

}  // namespace brevault

#endif
