/*
 * Tests the system credential store, which SystemCredentialStore returns as a CredentialStore with
 * store, load and remove callables backed by the Secret Service over the D-Bus session bus. The
 * fixture tests skip when no bus address is set. Each uses a per-process target name and removes
 * it in TearDown. The separate unavailable test does the opposite: it points the bus address at a
 * socket that does not exist and requires all three operations to fail with
 * ErrCredentialStoreUnavailable and a fixed message prefix.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/credentials.h"
#include "support/temp_dir.h"

namespace brevault::platform {
namespace {

// Talks to a real Secret Service. Run under a private session bus, for example:
//   dbus-run-session -- sh -c 'echo -n pw | gnome-keyring-daemon --unlock --components=secrets;
//     unit_tests --gtest_filter=Platform*Credential*'
class PlatformCredentialStoreTest : public ::testing::Test {
 protected:
  // On skip store_ stays default-constructed, yet TearDown still runs, so TearDown calls remove
  // only when it is set.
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
  // The process id in the name keeps concurrent test runs sharing one keyring on separate entries.
  const std::string target_ = "Brevault-Test-" + std::to_string(getpid());
};

TEST_F(PlatformCredentialStoreTest, StoresReplacesLoadsAndDeletes) {
  // A target never stored must fail with ErrCredentialNotFound specifically, the error callers can
  // tell apart from other failures.
  auto missing = store_.load(target_);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrCredentialNotFound)) << missing.error().message();

  ASSERT_TRUE(store_.store(target_, "first key"));
  // Storing again under the same target replaces the value. The value includes non-ASCII bytes,
  // and load must return it exactly.
  Status replaced = store_.store(target_, "sk-or-v1 \xc3\xa9 second");
  ASSERT_TRUE(replaced) << replaced.error().message();
  auto loaded = store_.load(target_);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(*loaded, "sk-or-v1 \xc3\xa9 second");

  ASSERT_TRUE(store_.remove(target_));
  EXPECT_TRUE(store_.load(target_).error().Is(ErrCredentialNotFound));
}

// Removing is idempotent: both the first and the repeated remove succeed on an absent target.
TEST_F(PlatformCredentialStoreTest, DeletingAMissingCredentialSucceeds) {
  Status first = store_.remove(target_);
  EXPECT_TRUE(first) << first.error().message();
  EXPECT_TRUE(store_.remove(target_));
}

// Removing one target must leave a neighbour whose name merely extends it untouched.
TEST_F(PlatformCredentialStoreTest, TargetsAreKeptApart) {
  const std::string other = target_ + "-other";
  ASSERT_TRUE(store_.store(target_, "mine"));
  ASSERT_TRUE(store_.store(other, "theirs"));
  ASSERT_TRUE(store_.remove(other));
  EXPECT_EQ(store_.load(target_).value_or(""), "mine");
}

// A machine without a desktop session has no bus to reach a keyring on: every operation says
// so in a form callers recognise, with the system's reason after it.
TEST(PlatformCredentialStoreUnavailableTest, NoSessionBusMeansNoKeyring) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) {
    GTEST_SKIP() << "this process may already hold a connection to the session bus";
  }
  brevault::testing::TempDir dir;
  // The address names a path inside a fresh temporary folder where no socket exists, so every
  // connection attempt fails.
  std::string bus = "unix:path=" + (dir.path() / "no-bus").string();
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  CredentialStore store = SystemCredentialStore();
  const std::string target = "Brevault-Test-" + std::to_string(getpid());
  Status stored = store.store(target, "secret");
  Result<std::string> loaded = store.load(target);
  Status removed = store.remove(target);
  // The variable was unset on entry, as the skip guard checks, so unsetting it restores the
  // starting environment.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");

  struct Outcome {
    const char* op;
    std::optional<Error> error;
  };
  // All three results are gathered before any check, so one failure cannot hide the others.
  for (const Outcome& outcome :
       {Outcome{"store", stored ? std::nullopt : std::optional(stored.error())},
        Outcome{"load", loaded ? std::nullopt : std::optional(loaded.error())},
        Outcome{"delete", removed ? std::nullopt : std::optional(removed.error())}}) {
    SCOPED_TRACE(outcome.op);
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->Is(ErrCredentialStoreUnavailable));
    std::string prefix = std::string(outcome.op) + " credential \"" + target +
                         "\": no keyring (Secret Service) is running: ";
    EXPECT_TRUE(outcome.error->message().starts_with(prefix)) << outcome.error->message();
    // Text must follow the prefix, carrying the system's reason for the failure.
    EXPECT_GT(outcome.error->message().size(), prefix.size());
  }
}

}  // namespace
}  // namespace brevault::platform
