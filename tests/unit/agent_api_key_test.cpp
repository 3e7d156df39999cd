/*
 * Tests where the agent API key is kept: in the platform credential store under a fixed target, or
 * in a key file under the configuration home. They also test how the two copies interact when
 * saving, reading and clearing. The fixture replaces platform::credentials with store, load and
 * delete lambdas over an in-memory map, and points the configuration home at a temporary folder;
 * TearDown puts both back. Each lambda first asks Usable, so a test sets keyring_ before calling
 * the code to simulate a missing or failing keyring. The last test runs the same cycle against the
 * real credential store, and only in a prepared session.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "agent/agent_api_key.h"
#include "agent/agent_key_file.h"
#include "app/app.h"
#include "platform/credentials.h"
#include "platform/data_home.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;

// The states the fake store can play: a working keyring, no keyring at all (a typed error with a
// detail), or a keyring that fails with a plain message.
enum class Keyring { kWorks, kUnavailable, kBroken };

// A credential store in memory that can be switched to a machine without a keyring or to one
// whose keyring fails, and a configuration home of its own.
class AgentApiKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous home and credential store are saved before they are replaced, so TearDown can
    // restore them for later tests in the same process.
    savedConfigHome_ = platform::ConfigHome();
    platform::SetConfigHomeForTesting(config_.path().string());
    saved_ = platform::credentials;
    // The three lambdas are taken in the order store, load, delete. They capture this, so they
    // must not outlive the fixture, which is why TearDown reinstalls saved_.
    platform::credentials = {
        [this](const std::string& target, const std::string& secret) -> Status {
          if (Status usable = Usable("store"); !usable) return usable;
          secrets_[target] = secret;
          return Ok();
        },
        [this](const std::string& target) -> Result<std::string> {
          if (Status usable = Usable("load"); !usable) return Fail(usable.error());
          auto found = secrets_.find(target);
          // Absence gets its own error code, distinct from the keyring failures that Usable
          // produces.
          if (found == secrets_.end()) return Fail("load", platform::ErrCredentialNotFound);
          return found->second;
        },
        [this](const std::string& target) -> Status {
          if (Status usable = Usable("delete"); !usable) return usable;
          // Erasing an absent target is not an error, so two clears in a row both succeed.
          secrets_.erase(target);
          return Ok();
        },
    };
  }
  void TearDown() override {
    platform::credentials = saved_;
    platform::SetConfigHomeForTesting(savedConfigHome_);
  }

  // The op word becomes the prefix of the error. For example, "store" under kBroken gives "store
  // credential: no secret service", which StoreFailuresAreWrapped expects after its own wrapping
  // prefix.
  Status Usable(const std::string& op) const {
    if (keyring_ == Keyring::kUnavailable) {
      // The expected message in WithoutAKeyringTheKeyLivesInTheChosenFile shows how this renders:
      // the text of the unavailable code, then a colon and this detail.
      return Fail(op + " credential",
                  Error::WithDetail(platform::ErrCredentialStoreUnavailable,
                                    "Cannot autolaunch D-Bus without X11 $DISPLAY"));
    }
    if (keyring_ == Keyring::kBroken) return Fail(op + " credential: no secret service");
    return Ok();
  }

  fs::path KeyFile() const { return config_.path() / "Brevault" / "agent-api-key"; }
  // symlink_status makes a link count as present even when its target is missing, where plain
  // exists would follow it.
  bool KeyFileExists() const { return fs::exists(fs::symlink_status(KeyFile())); }
  // The storage value is "keyring", "file", or empty when no usable key exists.
  std::string Storage() { return GetAgentApiKeyStatus(app_).storage; }

  testing::TempDir config_;
  std::string savedConfigHome_;
  App app_;
  platform::CredentialStore saved_;
  std::map<std::string, std::string> secrets_;
  Keyring keyring_ = Keyring::kWorks;
};

TEST_F(AgentApiKeyTest, SavesTheTrimmedKeyUnderItsTarget) {
  // Surrounding spaces and the trailing newline are trimmed before storing; saving to the keyring
  // leaves no key file behind.
  ASSERT_TRUE(SaveAgentApiKey(app_, "  sk-or-v1-abc \n"));
  EXPECT_EQ(secrets_.at("Brevault-AgentApiKey"), "sk-or-v1-abc");
  EXPECT_TRUE(HasAgentApiKey(app_));
  EXPECT_EQ(readAgentApiKey().value_or(""), "sk-or-v1-abc");
  EXPECT_EQ(Storage(), "keyring");
  EXPECT_FALSE(KeyFileExists());
}

TEST_F(AgentApiKeyTest, RefusesABlankKey) {
  // Both save paths must reject a whitespace-only key with the same message, before touching
  // either store.
  for (auto save : {&SaveAgentApiKey, &SaveAgentApiKeyToFile}) {
    Status saved = save(app_, " \t ");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "API key is required");
  }
  EXPECT_TRUE(secrets_.empty());
  EXPECT_FALSE(KeyFileExists());
}

TEST_F(AgentApiKeyTest, KeyOfSpacesOrNoneIsNoKey) {
  EXPECT_FALSE(HasAgentApiKey(app_));
  // A stored value of only spaces counts as no key: saved is false and storage is empty, yet
  // keyFile still names the path.
  secrets_["Brevault-AgentApiKey"] = "   ";
  EXPECT_FALSE(HasAgentApiKey(app_));
  AgentApiKeyStatus status = GetAgentApiKeyStatus(app_);
  EXPECT_FALSE(status.saved);
  EXPECT_EQ(status.storage, "");
  EXPECT_EQ(status.keyFile, KeyFile().string());
}

TEST_F(AgentApiKeyTest, ClearingTwiceSucceeds) {
  secrets_["Brevault-AgentApiKey"] = "k";
  EXPECT_TRUE(ClearAgentApiKey(app_));
  EXPECT_TRUE(ClearAgentApiKey(app_));
  EXPECT_FALSE(HasAgentApiKey(app_));
}

TEST_F(AgentApiKeyTest, StoreFailuresAreWrapped) {
  // Both save and clear keep the underlying message after their own prefix, and a failing keyring
  // means no key is reported.
  keyring_ = Keyring::kBroken;
  EXPECT_EQ(SaveAgentApiKey(app_, "k").error().message(),
            "failed to store Olvi Agent API key: store credential: no secret service");
  EXPECT_EQ(ClearAgentApiKey(app_).error().message(),
            "failed to delete stored Olvi Agent API key: delete credential: no secret service");
  EXPECT_FALSE(HasAgentApiKey(app_));
}

// The headless machine: the keyring refuses, naming what is missing, and nothing lands in a file
// until the user chooses it; then the file serves every read until the key is removed.
TEST_F(AgentApiKeyTest, WithoutAKeyringTheKeyLivesInTheChosenFile) {
  keyring_ = Keyring::kUnavailable;
  Status refused = SaveAgentApiKey(app_, "sk-or-file");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "failed to store Olvi Agent API key: store credential: no keyring (Secret Service) is "
            "running: Cannot autolaunch D-Bus without X11 $DISPLAY");
  EXPECT_FALSE(KeyFileExists());

  ASSERT_TRUE(SaveAgentApiKeyToFile(app_, " sk-or-file\n"));
  EXPECT_TRUE(HasAgentApiKey(app_));
  EXPECT_EQ(readAgentApiKey().value_or(""), "sk-or-file");
  EXPECT_EQ(Storage(), "file");

  // Clearing succeeds even though the keyring delete fails as unavailable here, and it removes the
  // file.
  ASSERT_TRUE(ClearAgentApiKey(app_));
  EXPECT_FALSE(KeyFileExists());
  EXPECT_FALSE(HasAgentApiKey(app_));
}

TEST_F(AgentApiKeyTest, TheKeyringIsPreferredWhenItWorks) {
  // WriteAgentApiKeyFile writes only the file, so both copies exist at once and the read must
  // choose the keyring one.
  ASSERT_TRUE(WriteAgentApiKeyFile("sk-or-from-file"));
  secrets_["Brevault-AgentApiKey"] = "sk-or-from-keyring";
  EXPECT_EQ(readAgentApiKey().value_or(""), "sk-or-from-keyring");
  EXPECT_EQ(Storage(), "keyring");

  // Saving to the keyring takes the older file copy away.
  ASSERT_TRUE(SaveAgentApiKey(app_, "sk-or-new"));
  EXPECT_FALSE(KeyFileExists());
  EXPECT_EQ(readAgentApiKey().value_or(""), "sk-or-new");
}

TEST_F(AgentApiKeyTest, ChoosingTheFileTakesTheKeyringCopyAway) {
  secrets_["Brevault-AgentApiKey"] = "sk-or-old";
  ASSERT_TRUE(SaveAgentApiKeyToFile(app_, "sk-or-new"));
  EXPECT_TRUE(secrets_.empty());
  EXPECT_EQ(readAgentApiKey().value_or(""), "sk-or-new");
  EXPECT_EQ(Storage(), "file");
}

// A keyring that cannot give up its old key would shadow the new file: the file is taken back.
TEST_F(AgentApiKeyTest, ChoosingTheFileFailsWhenTheKeyringKeepsItsCopy) {
  keyring_ = Keyring::kBroken;
  Status saved = SaveAgentApiKeyToFile(app_, "sk-or-new");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(),
            "failed to remove the old Olvi Agent API key from the keyring: delete credential: no "
            "secret service");
  EXPECT_FALSE(KeyFileExists());
}

TEST_F(AgentApiKeyTest, KeyFileIsTheOwnersAloneAndReplacedWhole) {
  // A file left readable by others is replaced by one that is not.
  fs::create_directories(KeyFile().parent_path());
  // The stale file is longer than the new key and readable by others, so a leftover tail or a kept
  // 0644 mode would show.
  std::ofstream(KeyFile()) << "sk-or-older-and-longer";
  fs::permissions(KeyFile(), fs::perms(0644));

  ASSERT_TRUE(WriteAgentApiKeyFile("sk-or-1"));
  Result<platform::FileInfo> info = platform::Lstat(KeyFile());
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(info->kind, platform::FileKind::kRegular);
  EXPECT_EQ(info->mode, 0600u);
  EXPECT_EQ(ReadAgentApiKeyFile().value_or(""), "sk-or-1");
  // No temporary file is left beside the key after the replacement.
  EXPECT_TRUE(testing::TemporaryFilesOf(KeyFile()).empty());

  ASSERT_TRUE(RemoveAgentApiKeyFile());
  EXPECT_TRUE(IsNotExist(ReadAgentApiKeyFile().error()));
  // Removing a key file that is already gone still succeeds.
  EXPECT_TRUE(RemoveAgentApiKeyFile());
}

TEST_F(AgentApiKeyTest, KeyFileIsNeverReadThroughALink) {
  fs::path elsewhere = config_.path() / "elsewhere";
  std::ofstream(elsewhere) << "sk-or-linked";
  fs::create_directories(KeyFile().parent_path());
  // The link points at a readable file holding a key; the read is refused anyway, and
  // HasAgentApiKey sees no key.
  fs::create_symlink(elsewhere, KeyFile());
  Result<std::string> read = ReadAgentApiKeyFile();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(),
            "key file " + Quote(KeyFile().string()) + " is not a regular file");
  EXPECT_FALSE(HasAgentApiKey(app_));
}

// A configuration home set to the data home would put the key into the data root.
TEST_F(AgentApiKeyTest, KeyFileRefusesTheDataRoot) {
  testing::ScopedDataHome data;
  // With the configuration home equal to the data home, the key file would fall at
  // data.root()/agent-api-key.
  platform::SetConfigHomeForTesting(data.home().string());
  Status written = WriteAgentApiKeyFile("sk-or-1");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(),
            "key file " + Quote((data.root() / "agent-api-key").string()) +
                " would lie in the data folder " + Quote(data.root().string()) +
                "; set XDG_CONFIG_HOME to a folder outside it");
  // The refusal comes before any folder is created.
  EXPECT_FALSE(fs::exists(data.root()));
}

}  // namespace
}  // namespace brevault

namespace brevault {
namespace {

// The real Secret Service, only inside the throwaway keyring of scripts/with-secret-service.sh
// (it marks its session with KEYRING_HOME): the test uses the program's own target name.
TEST(AgentApiKeySecretService, SaveHasAndClear) {
  // Both variables must be set, so the test runs only inside the private keyring session and never
  // against a user's own keyring.
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr ||
      std::getenv("KEYRING_HOME") == nullptr) {
    GTEST_SKIP() << "needs the private keyring of scripts/with-secret-service.sh";
  }
  testing::TempDir config;
  std::string savedConfigHome = platform::ConfigHome();
  platform::SetConfigHomeForTesting(config.path().string());
  App app;
  // Clearing first keeps a key left by an earlier run from making HasAgentApiKey true.
  ASSERT_TRUE(ClearAgentApiKey(app));
  EXPECT_FALSE(HasAgentApiKey(app));
  ASSERT_TRUE(SaveAgentApiKey(app, " sk-or-v1-real "));
  EXPECT_TRUE(HasAgentApiKey(app));
  EXPECT_EQ(readAgentApiKey().value_or(""), "sk-or-v1-real");
  ASSERT_TRUE(ClearAgentApiKey(app));
  // A second clear checks that clearing an absent key is not an error on the real store either.
  ASSERT_TRUE(ClearAgentApiKey(app));
  EXPECT_FALSE(HasAgentApiKey(app));
  platform::SetConfigHomeForTesting(savedConfigHome);
}

}  // namespace
}  // namespace brevault
