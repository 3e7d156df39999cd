// Self-update end to end against a release feed served on the loopback interface: a release
// signed here with a fresh Ed25519 key, downloaded, verified, flushed and made ready, then a
// restart that replaces a copy of a small program and runs it, or puts it back when the new one
// cannot start. Every bad input ends in "error" (or "up-to-date") and leaves the program
// untouched.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <future>
#include <memory>
#include <thread>

#include "app/app.h"
#include "common/crypto.h"
#include "platform/file_system.h"
#include "support/disk_snapshot.h"
#include "support/event_log.h"
#include "support/temp_dir.h"
#include "update/feed_updater.h"
#include "update/update_service.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

// An Ed25519 key pair made for one test.
class SigningKey {
 public:
  // Makes a new Ed25519 key pair. If the context or key generation cannot start, the key stays
  // null.
  SigningKey() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    if (context && EVP_PKEY_keygen_init(context.get()) == 1) {
      EVP_PKEY_keygen(context.get(), &key);
    }
    key_.reset(key);
  }
  // The raw 32-byte Ed25519 public key.
  std::string PublicKey() const {
    std::string raw(32, '\0');
    size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &size);
    return raw;
  }
  // Ed25519 signs the message in one call, with no separate digest, and gives a 64-byte signature.
  std::string Sign(const std::string& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    std::string signature(64, '\0');
    size_t size = signature.size();
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    return signature;
  }

 private:
  // Frees the key when the `unique_ptr` releases it.
  struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  std::unique_ptr<EVP_PKEY, Free> key_;
};

// A shell script that prints its version followed by the arguments it was given, so a test can see
// which program ran and how it was called.
std::string Program(const char* version) {
  return fmt::format("#!/bin/sh\necho \"brevault {} $*\"\n", version);
}

const std::string kOld = Program("1.0.0");
const std::string kNew = Program("2.0.0");

// Lowercase hex of the file's SHA-256 hash.
std::string Checksum(const fs::path& path) { return HexLower(Sha256(ReadText(path))); }

// What a publisher signs for one release; written out here so that a change to the format, which
// would break every published release, fails this test.
std::string ReleaseSignature(const SigningKey& key, const std::string& channel,
                             const std::string& version, const std::string& artifact,
                             const std::string& platform = "linux-x86_64") {
  // Five newline-ended lines: the format tag, channel, version, platform and the artifact's
  // SHA-256. A change to any one of them, such as the channel, gives a signature that no longer
  // matches.
  return key.Sign(fmt::format("brevault-release v1\n{}\n{}\n{}\n{}\n", channel, version, platform,
                              HexLower(Sha256(artifact))));
}

// Sorted file names in the folder, hidden ones such as ".brevault.update" included.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class UpdateFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The installed old program, made executable; its checksum is the baseline that
    // `ExpectProgramUntouched` compares against.
    WriteText(program_, kOld);
    fs::permissions(program_, fs::perms(0755));
    programChecksum_ = Checksum(program_);
    // While `holdFeed_` is set, the handler reports the request and then blocks until the test
    // releases it. This lets a check be caught while it is still running.
    server_.Get("/stable/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      if (holdFeed_) {
        feedRequested_.set_value();
        feedReleased_.wait();
      }
      res.set_content(feed_, "application/json");
    });
    server_.Get("/files/brevault", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(artifact_, "application/octet-stream");
    });
    // Binds to a port the system picks; the feed and artifact URLs are built from it.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    serving_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop before the server runs is lost, and its thread would never end.
    while (!server_.is_running()) std::this_thread::yield();

    // By default the feed offers a correctly signed 2.0.0.
    Offer("2.0.0", kNew);
    app_.app = &sink_;
    // The installed version is 1.0.0, and plain HTTP is allowed because the feed is on loopback.
    UpdateSettings settings{.version = "1.0.0",
                            .feedUrl = Url("/stable/latest.json"),
                            .publicKeyText = Base64Encode(key_.PublicKey()),
                            .allowPlainHttpOnLoopback = true};
    // The updater manages `program_` and restarts it with "--version" and "a b", which then show
    // in the new program's output.
    ASSERT_TRUE(configureUpdater(app_, settings, [this](const UpdaterOptions& options) {
      return CreateFeedUpdater(options, {program_, std::vector<std::string>{"--version", "a b"}});
    }));
  }
  void TearDown() override {
    // Stops the feed server before shutting the updater down.
    StopServer();
    ShutdownUpdater(app_);
  }
  // Checks `joinable`, so this can run twice: once from a test and again from TearDown.
  void StopServer() {
    server_.stop();
    if (serving_.joinable()) serving_.join();
  }

  std::string Url(const std::string& path) const {
    return fmt::format("http://127.0.0.1:{}{}", port_, path);
  }
  // The feed as a publisher serves it: "signature" over the bytes for older builds, and
  // `releaseSignature` (left out when empty) over the release statement.
  std::string Feed(const std::string& version, const std::string& artifact,
                   const std::string& releaseSignature, std::optional<size_t> size = {}) const {
    // The listed size defaults to the artifact's real size, and a test can pass a wrong one. The
    // byte signature is always present, made with the fixture's key.
    Json platform = {{"url", Url("/files/brevault")},
                     {"size", size.value_or(artifact.size())},
                     {"signature", Base64Encode(key_.Sign(artifact))}};
    if (!releaseSignature.empty()) platform["release_signature"] = Base64Encode(releaseSignature);
    return WriteJson(Json{{"version", version},
                          {"name", "Brevault " + version},
                          {"notes", "Signed downloads."},
                          {"pub_date", "2026-12-01T10:20:30Z"},
                          {"channel", "stable"},
                          {"platforms", {{"linux-x86_64", platform}}}});
  }
  // A correctly signed release of `artifact` as `version`.
  void Offer(const std::string& version, const std::string& artifact) {
    // Sets both what the artifact route serves and the feed that describes it.
    artifact_ = artifact;
    feed_ = Feed(version, artifact, ReleaseSignature(key_, "stable", version, artifact));
  }

  // The event names in order, each run of one name counted once.
  std::vector<std::string> Steps() {
    // Collapses repeats that follow each other, so several "updater:download-progress" events in a
    // row count as one step.
    std::vector<std::string> steps;
    for (const auto& [name, payload] : events_.All()) {
      if (steps.empty() || steps.back() != name) steps.push_back(name);
    }
    return steps;
  }

  void ExpectProgramUntouched() {
    EXPECT_EQ(Checksum(program_), programChecksum_);
    // The folder holds only the program, so nothing was staged or made ready.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1)
        << "no staged or ready update is left beside the program";
  }

  TempDir dir_;
  fs::path program_ = dir_.path() / "brevault";
  std::string programChecksum_;
  SigningKey key_;
  std::string feed_, artifact_;
  // Set before a check starts and then only read by the server thread.
  bool holdFeed_ = false;
  std::promise<void> feedRequested_, releaseFeed_;
  // A shared future, so the handler can wait on it.
  std::shared_future<void> feedReleased_ = releaseFeed_.get_future().share();
  httplib::Server server_;
  int port_ = 0;
  std::thread serving_;
  struct NullSink : EventSink {
    void Emit(std::string_view, const Json&) override {}
  } sink_;
  testing::EventLog events_;
  App app_;
};

TEST_F(UpdateFeedTest, CheckDownloadVerifyInstallThenRestartRunsTheNewProgram) {
  // The check reads the feed and reports the offered release, with its size in bytes as the total.
  ASSERT_TRUE(CheckForUpdates(app_));
  UpdateStatus available = GetUpdateStatus(app_);
  EXPECT_EQ(available.state, "available");
  EXPECT_EQ(available.availableVersion, "2.0.0");
  EXPECT_EQ(available.releaseName, "Brevault 2.0.0");
  EXPECT_EQ(available.publishedAt, "2026-12-01T10:20:30Z");
  EXPECT_EQ(available.totalBytes, static_cast<int64_t>(kNew.size()));

  // The download runs through verify and install to "ready" at 100 %, as the step list shows.
  Status downloaded = DownloadUpdate(app_);
  ASSERT_TRUE(downloaded) << downloaded.error().message();
  UpdateStatus ready = GetUpdateStatus(app_);
  EXPECT_EQ(ready.state, "ready");
  EXPECT_EQ(ready.progress, 100);
  EXPECT_EQ(ready.downloadedBytes, static_cast<int64_t>(kNew.size()));
  EXPECT_TRUE(ready.canRestart);
  EXPECT_EQ(Steps(), (std::vector<std::string>{"updater:check-started", "updater:update-available",
                                               "updater:download-started",
                                               "updater:download-progress", "updater:verifying",
                                               "updater:installing", "updater:update-ready"}));
  EXPECT_EQ(Checksum(program_), programChecksum_) << "nothing is replaced before the restart";

  // The restart replaces the process, so it runs in a child whose output comes back on a pipe.
  StopServer();
  // The child writes into the pipe, and the parent reads until every writer has closed it.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // A successful restart replaces the child with the new program, so the lines after it run only
  // on failure and exit with 3.
  if (child == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    Status restarted = RestartUpdate(app_);
    std::string failure = "restart returned: " + restarted.error().message() + "\n";
    (void)!write(STDOUT_FILENO, failure.data(), failure.size());
    _exit(3);
  }
  // The parent closes its write end; otherwise the read below would never see end of file.
  close(pipeFds[1]);
  std::string output;
  char buffer[256];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The new program printed its version with the restart's arguments and exited with 0.
  EXPECT_EQ(output, "brevault 2.0.0 --version a b\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadText(program_), kNew);
  // The old program stays beside the new one until the new one removes it at start-up.
  EXPECT_EQ(ReadText(dir_.path() / ".brevault.previous"), kOld);
}

TEST_F(UpdateFeedTest, BadReleasesEndInErrorAndLeaveTheProgramAlone) {
  SigningKey otherKey;
  std::string tampered = kNew;
  // Flips one bit in the middle byte, so the artifact no longer matches the release statement.
  tampered[tampered.size() / 2] ^= 0x01;
  const std::string signedNew = ReleaseSignature(key_, "stable", "2.0.0", kNew);
  const std::string kOlder = Program("1.1.0");
  const std::string mismatch =
      "failed to verify update: update signature does not match the signing key";
  struct Case {
    const char* name;
    std::string feed;
    std::string artifact;
    std::string stage;  // of the error; empty: the check finds nothing newer
    std::string error;
  };
  // Each signature in these cases is genuine but binds other bytes, another key, version, channel
  // or platform. So verify fails with the same mismatch. A listed size that is too small stops the
  // download itself, while one that is too large fails verification.
  const Case cases[] = {
      {"tampered artifact", Feed("2.0.0", kNew, signedNew), tampered, "verify", mismatch},
      {"signed with another key",
       Feed("2.0.0", kNew, ReleaseSignature(otherKey, "stable", "2.0.0", kNew)), kNew, "verify",
       mismatch},
      // An older build with both of its genuine signatures, offered under a newer version.
      {"older signed build relabelled as newer",
       Feed("2.0.0", kOlder, ReleaseSignature(key_, "stable", "1.1.0", kOlder)), kOlder, "verify",
       mismatch},
      {"build signed for another channel",
       Feed("2.0.0", kNew, ReleaseSignature(key_, "beta", "2.0.0", kNew)), kNew, "verify",
       mismatch},
      {"build signed for another platform",
       Feed("2.0.0", kNew, ReleaseSignature(key_, "stable", "2.0.0", kNew, "linux-aarch64")), kNew,
       "verify", mismatch},
      {"signed over the bytes alone", Feed("2.0.0", kNew, key_.Sign(kNew)), kNew, "verify",
       mismatch},
      {"feed without a release signature", Feed("2.0.0", kNew, ""), kNew, "check",
       "release feed is not valid: artifact release_signature must be Base64 of 64 bytes"},
      {"size larger than the artifact", Feed("2.0.0", kNew, signedNew, kNew.size() + 1), kNew,
       "verify",
       fmt::format("failed to verify update: downloaded update has {} bytes, the release lists {}",
                   kNew.size(), kNew.size() + 1)},
      {"size smaller than the artifact", Feed("2.0.0", kNew, signedNew, kNew.size() - 1), kNew,
       "download",
       fmt::format("failed to download update: GET {}: body exceeds {} bytes",
                   Url("/files/brevault"), kNew.size() - 1)},
      {"feed that is not JSON", "<html>maintenance</html>", kNew, "check",
       "release feed is not valid JSON"},
      {"same version", Feed("1.0.0", kNew, ReleaseSignature(key_, "stable", "1.0.0", kNew)), kNew,
       "", ""},
      {"older version", Feed("0.9.9", kNew, ReleaseSignature(key_, "stable", "0.9.9", kNew)), kNew,
       "", ""},
  };
  // One updater runs every case in turn, and each case changes what the feed and artifact routes
  // serve.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    feed_ = c.feed;
    artifact_ = c.artifact;
    Status checked = CheckForUpdates(app_);
    // A download is tried only after a successful check.
    Status downloaded = checked ? DownloadUpdate(app_) : checked;
    UpdateStatus status = GetUpdateStatus(app_);
    // No newer version: the check succeeds, the state is "up-to-date", and a download is refused.
    if (c.stage.empty()) {
      EXPECT_TRUE(checked);
      EXPECT_EQ(status.state, "up-to-date");
      ASSERT_FALSE(downloaded);
      EXPECT_EQ(downloaded.error().message(), "no update is available to download");
    } else {
      ASSERT_FALSE(downloaded);
      EXPECT_TRUE(downloaded.error().message().starts_with(c.error))
          << downloaded.error().message();
      EXPECT_EQ(status.state, "error");
      EXPECT_EQ(status.errorStage, c.stage);
      EXPECT_EQ(status.error, downloaded.error().message());
    }
    // In every case, bad or up-to-date, a restart is refused with `ErrNothingToRestart` and
    // nothing is left beside the program.
    EXPECT_FALSE(status.canRestart);
    Status restart = RestartUpdate(app_);
    ASSERT_FALSE(restart);
    EXPECT_TRUE(restart.error().Is(ErrNothingToRestart));
    ExpectProgramUntouched();
  }
}

TEST_F(UpdateFeedTest, TheUpdateIsOnDiskBeforeItIsReady) {
  std::vector<fs::path> synced;
  // Records each folder the installer syncs and fails the sync with EIO.
  platform::SetDirectorySyncForTesting([&](const fs::path& path) -> Status {
    synced.push_back(path);
    return Fail(SystemError("sync", path.string(), EIO));
  });
  ASSERT_TRUE(CheckForUpdates(app_));
  Status failed = DownloadUpdate(app_);
  // The hook is removed before the asserts, so a failed assert cannot leave it in place for later
  // tests.
  platform::SetDirectorySyncForTesting({});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "failed to install update: sync " + dir_.path().string() + ": input/output error");
  // The program's folder is synced exactly once; when that fails, the install ends in error with
  // nothing kept.
  EXPECT_EQ(synced, std::vector<fs::path>{dir_.path()});
  UpdateStatus status = GetUpdateStatus(app_);
  EXPECT_EQ(status.state, "error");
  EXPECT_EQ(status.errorStage, "install");
  ExpectProgramUntouched();

  synced.clear();
  platform::SetDirectorySyncForTesting([&](const fs::path& path) -> Status {
    synced.push_back(path);
    return Ok();
  });
  // The same updater can try again after the install error; with a working sync, it becomes ready
  // after one sync of the folder.
  ASSERT_TRUE(CheckForUpdates(app_));
  Status downloaded = DownloadUpdate(app_);
  platform::SetDirectorySyncForTesting({});
  ASSERT_TRUE(downloaded) << downloaded.error().message();
  EXPECT_EQ(synced, std::vector<fs::path>{dir_.path()});
  EXPECT_EQ(GetUpdateStatus(app_).state, "ready");
}

TEST_F(UpdateFeedTest, ANewProgramThatCannotStartPutsTheOldOneBack) {
  struct Case {
    const char* name;
    std::string artifact;
    std::string cause;
  };
  // One artifact has no "#!" line, so it is not a program; the other names an interpreter that
  // does not exist. In both cases exec fails after the swap.
  const Case cases[] = {
      {"not a program", "release notes, not a program\n", "exec format error"},
      {"missing interpreter", "#!/nonexistent/brevault-shell\n", "no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Offer("2.0.0", c.artifact);
    ASSERT_TRUE(CheckForUpdates(app_));
    ASSERT_TRUE(DownloadUpdate(app_));
    const std::string failure =
        "failed to restart into the update: failed to start the update: "
        "exec " +
        program_.string() + ": " + c.cause;
    // Failing twice shows that the update stays ready for another try.
    for (int attempt = 0; attempt < 2; ++attempt) {
      Status restarted = RestartUpdate(app_);
      ASSERT_FALSE(restarted);
      EXPECT_EQ(restarted.error().message(), failure);
      EXPECT_EQ(ReadText(program_), kOld);
      EXPECT_EQ(fs::status(program_).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
      EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{".brevault.update", "brevault"}));
    }
    // The state stays "ready", while the restart failure is recorded as the error.
    UpdateStatus status = GetUpdateStatus(app_);
    EXPECT_EQ(status.state, "ready");
    EXPECT_EQ(status.errorStage, "restart");
    EXPECT_EQ(status.error, failure);
  }
}

TEST_F(UpdateFeedTest, StartUpRemovesWhatTheRestartThatStartedItKept) {
  // As a restart leaves it: the new program in place, the old one kept, the update's own name.
  WriteText(dir_.path() / ".brevault.previous", kOld);
  WriteText(program_, kNew);
  // A hard link makes ".brevault.update" the very same file as the running program.
  fs::create_hard_link(program_, dir_.path() / ".brevault.update");
  // Creating the updater removes the kept old program and the link, leaving only the program.
  ASSERT_TRUE(CreateFeedUpdater(UpdaterOptions{}, {program_}));
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"brevault"});
  EXPECT_EQ(ReadText(program_), kNew);

  // An update another instance has made ready is not this program: it stays.
  WriteText(dir_.path() / ".brevault.update", kNew);
  ASSERT_TRUE(CreateFeedUpdater(UpdaterOptions{}, {program_}));
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{".brevault.update", "brevault"}));
}

TEST_F(UpdateFeedTest, RestartIsRefusedDuringAFlash) {
  ASSERT_TRUE(CheckForUpdates(app_));
  ASSERT_TRUE(DownloadUpdate(app_));
  // While a flash is running, a restart is refused with the busy message. The update stays ready,
  // but `canRestart` turns false.
  app_.flashInProgress = true;
  const std::string busy =
      "USB Flash In Progress: USB flashing is still in progress. Wait for it to complete before "
      "applying an update.";
  Status refused = RestartUpdate(app_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), busy);
  UpdateStatus status = GetUpdateStatus(app_);
  EXPECT_EQ(status.state, "ready");
  EXPECT_FALSE(status.canRestart);
  EXPECT_EQ(status.busyReason, busy);
  EXPECT_EQ(Checksum(program_), programChecksum_);
}

TEST_F(UpdateFeedTest, ShutdownCancelsARunningCheck) {
  holdFeed_ = true;
  // Starts a check in the background, then waits until the feed server has its request.
  ASSERT_TRUE(startUpdateCheck(app_));
  feedRequested_.get_future().wait();
  // A second operation is refused while the first is still running.
  Status second = CheckForUpdates(app_);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "an update operation is already in progress");

  ShutdownUpdater(app_);  // returns once the check has given up
  // Released only after shutdown, so the handler returns and the server thread can be joined in
  // TearDown.
  releaseFeed_.set_value();
  UpdateStatus status = GetUpdateStatus(app_);
  EXPECT_EQ(status.state, "error");
  EXPECT_EQ(status.errorStage, "check");
  EXPECT_EQ(status.error, fmt::format("failed to read release feed: GET {}: cancelled",
                                      Url("/stable/latest.json")));
}

}  // namespace
}  // namespace brevault
