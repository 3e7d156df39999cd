#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "agent/agent_api_key.h"
#include "app/app.h"
#include "platform/credentials.h"

namespace brevault {
namespace {

// A credential store in memory, with a switch that makes every operation fail.
class AgentApiKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = platform::credentials;
    platform::credentials = {
        [this](const std::string& target, const std::string& secret) -> Status {
          if (broken_) return Fail("store credential: no secret service");
          secrets_[target] = secret;
          return Ok();
        },
        [this](const std::string& target) -> Result<std::string> {
          if (broken_) return Fail("load credential: no secret service");
          auto found = secrets_.find(target);
          if (found == secrets_.end()) return Fail("load", platform::ErrCredentialNotFound);
          return found->second;
        },
        [this](const std::string& target) -> Status {
          if (broken_) return Fail("delete credential: no secret service");
          secrets_.erase(target);
          return Ok();
        },
    };
  }
  void TearDown() override { platform::credentials = saved_; }

  App app_;
  platform::CredentialStore saved_;
  std::map<std::string, std::string> secrets_;
  bool broken_ = false;
};

TEST_F(AgentApiKeyTest, SavesTheTrimmedKeyUnderItsTarget) {
  ASSERT_TRUE(SaveAgentApiKey(app_, "  sk-or-v1-abc \n"));
  EXPECT_EQ(secrets_.at("Brevault-AgentApiKey"), "sk-or-v1-abc");
  EXPECT_TRUE(HasAgentApiKey(app_));
  EXPECT_EQ(readAgentApiKey().value_or(""), "sk-or-v1-abc");
}

TEST_F(AgentApiKeyTest, RefusesABlankKey) {
  Status saved = SaveAgentApiKey(app_, " \t ");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "API key is required");
  EXPECT_TRUE(secrets_.empty());
}

TEST_F(AgentApiKeyTest, KeyOfSpacesOrNoneIsNoKey) {
  EXPECT_FALSE(HasAgentApiKey(app_));
  secrets_["Brevault-AgentApiKey"] = "   ";
  EXPECT_FALSE(HasAgentApiKey(app_));
}

TEST_F(AgentApiKeyTest, ClearingTwiceSucceeds) {
  secrets_["Brevault-AgentApiKey"] = "k";
  EXPECT_TRUE(ClearAgentApiKey(app_));
  EXPECT_TRUE(ClearAgentApiKey(app_));
  EXPECT_FALSE(HasAgentApiKey(app_));
}

TEST_F(AgentApiKeyTest, StoreFailuresAreWrapped) {
  broken_ = true;
  EXPECT_EQ(SaveAgentApiKey(app_, "k").error().message(),
            "failed to store Olvi Agent API key: store credential: no secret service");
  EXPECT_EQ(ClearAgentApiKey(app_).error().message(),
            "failed to delete stored Olvi Agent API key: delete credential: no secret service");
  EXPECT_FALSE(HasAgentApiKey(app_));
}

}  // namespace
}  // namespace brevault

namespace brevault {
namespace {

// The real Secret Service, only inside the throwaway keyring of scripts/with-secret-service.sh
// (it marks its session with KEYRING_HOME): the test uses the program's own target name.
TEST(AgentApiKeySecretService, SaveHasAndClear) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr ||
      std::getenv("KEYRING_HOME") == nullptr) {
    GTEST_SKIP() << "needs the private keyring of scripts/with-secret-service.sh";
  }
  App app;
  ASSERT_TRUE(ClearAgentApiKey(app));
  EXPECT_FALSE(HasAgentApiKey(app));
  ASSERT_TRUE(SaveAgentApiKey(app, " sk-or-v1-real "));
  EXPECT_TRUE(HasAgentApiKey(app));
  EXPECT_EQ(readAgentApiKey().value_or(""), "sk-or-v1-real");
  ASSERT_TRUE(ClearAgentApiKey(app));
  ASSERT_TRUE(ClearAgentApiKey(app));
  EXPECT_FALSE(HasAgentApiKey(app));
}

}  // namespace
}  // namespace brevault
