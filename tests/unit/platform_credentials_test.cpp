#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/credentials.h"

namespace brevault::platform {
namespace {

// Talks to a real Secret Service. Run under a private session bus, for example:
//   dbus-run-session -- sh -c 'echo -n pw | gnome-keyring-daemon --unlock --components=secrets;
//     unit_tests --gtest_filter=Platform*Credential*'
class PlatformCredentialStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
      GTEST_SKIP() << "no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS unset)";
    }
    store_ = SystemCredentialStore();
  }
  void TearDown() override {
    if (store_.remove) (void)store_.remove(target_);
  }

  CredentialStore store_;
  const std::string target_ = "Brevault-Test-" + std::to_string(getpid());
};

TEST_F(PlatformCredentialStoreTest, StoresReplacesLoadsAndDeletes) {
  auto missing = store_.load(target_);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrCredentialNotFound)) << missing.error().message();

  ASSERT_TRUE(store_.store(target_, "first key"));
  Status replaced = store_.store(target_, "sk-or-v1 \xc3\xa9 second");
  ASSERT_TRUE(replaced) << replaced.error().message();
  auto loaded = store_.load(target_);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(*loaded, "sk-or-v1 \xc3\xa9 second");

  ASSERT_TRUE(store_.remove(target_));
  EXPECT_TRUE(store_.load(target_).error().Is(ErrCredentialNotFound));
}

TEST_F(PlatformCredentialStoreTest, DeletingAMissingCredentialSucceeds) {
  Status first = store_.remove(target_);
  EXPECT_TRUE(first) << first.error().message();
  EXPECT_TRUE(store_.remove(target_));
}

TEST_F(PlatformCredentialStoreTest, TargetsAreKeptApart) {
  const std::string other = target_ + "-other";
  ASSERT_TRUE(store_.store(target_, "mine"));
  ASSERT_TRUE(store_.store(other, "theirs"));
  ASSERT_TRUE(store_.remove(other));
  EXPECT_EQ(store_.load(target_).value_or(""), "mine");
}

}  // namespace
}  // namespace brevault::platform
