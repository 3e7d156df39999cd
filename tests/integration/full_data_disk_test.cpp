// Every save onto a data disk that has run out of space fails with a message naming what it
// saved, keeps the file it was replacing byte for byte, and leaves no temporary file. The data
// and configuration homes sit on a small tmpfs that the test fills (as root).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <functional>

#include "agent/agent_chat_store.h"
#include "agent/agent_key_file.h"
#include "app/app.h"
#include "image/injection_record.h"
#include "library/scripts.h"
#include "library/templates.h"
#include "platform/data_home.h"
#include "platform/file_system.h"
#include "software/downloaded_records.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs six pairs of saves against a 2 MB tmpfs that the test fills to capacity. Each Save pairs a
// first action, run while space remains, that creates the record with a larger second write run
// after Fill. The loop reads the record between the two, calls Unfill, then checks the failure
// message, the record's bytes and the folder for temporary files. SetUp mounts the tmpfs and
// points both homes into it; TearDown unmounts it, so every entry shares one disk.
struct Save {
  std::string name;
  fs::path record;                 // below the data root, or the configuration home
  std::function<Status()> first;   // makes the file that the second save replaces
  std::function<Status()> second;  // the save that runs out of space
  std::string expected;            // how its message begins
};

class FullDataDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here returns before disk_ is set, so TearDown sees an empty disk_ and does not try
    // to unmount.
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    disk_ = dir_.path() / "disk";
    fs::create_directories(disk_);
    // The 2 MB size keeps the filler small; each second save writes more than the first, so it
    // needs fresh blocks the full disk cannot give.
    ASSERT_EQ(::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=2m"), 0) << strerror(errno);
    platform::SetDataHomeForTesting((disk_ / "data").string());
    platform::SetConfigHomeForTesting((disk_ / "config").string());
  }
  void TearDown() override {
    platform::SetDataHomeForTesting("");
    platform::SetConfigHomeForTesting("");
    // MNT_DETACH detaches the mount even if something still holds it open, so a failed test cannot
    // leave it mounted.
    if (!disk_.empty()) (void)::umount2(disk_.c_str(), MNT_DETACH);
  }

  // Writes one file until the disk refuses another byte.
  void Fill() {
    FILE* filler = std::fopen((disk_ / "filler").c_str(), "w");
    ASSERT_NE(filler, nullptr);
    std::string block(4096, 'x');
    // A short fwrite count means the disk refused part of a block; that ends the loop with the
    // disk full.
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    std::fclose(filler);
  }
  void Unfill() { fs::remove(disk_ / "filler"); }

  // Data records sit under this folder inside the data home; the API key file instead lives under
  // the configuration home.
  fs::path Root() const { return disk_ / "data" / "Brevault"; }

  testing::TempDir dir_;
  fs::path disk_;
  App app_;
};

// Gives each account a distinct name (user0, user1, ...); 200 of them make a template far larger
// than the single-account one it replaces.
std::vector<Account> Accounts(int count) {
  std::vector<Account> accounts;
  for (int i = 0; i < count; ++i) {
    accounts.push_back({"user" + std::to_string(i), "secret", "Administrator"});
  }
  return accounts;
}

// Turns a Result into a Status so saves that return values fit the Status-returning slots in Save.
template <typename T>
Status Saved(const Result<T>& result) {
  if (!result) return Fail(result.error());
  return Ok();
}

DownloadedSoftwareRecord Download(const std::string& id) {
  return {.packageId = id,
          .name = id,
          .version = "1.0",
          .status = kDownloadStatusFailed,
          .error = "installer hash mismatch"};
}

TEST_F(FullDataDiskTest, EverySaveFailsClearlyAndKeepsThePreviousFile) {
  std::string chatId;
  std::string longText(8192, 'w');
  // Every second save writes more than its first: 8192 characters of script, 200 accounts or
  // records, a 100-character chat name, or a key built from longText.
  const Save saves[] = {
      {"script", Root() / "Softwares" / "scripts.json",
       [&] { return Saved(SaveScript(app_, "", "Probe", false, "Write-Host 1", {})); },
       [&] { return Saved(SaveScript(app_, "Probe", "Probe", false, longText, {})); },
       "failed to write scripts file: "},
      {"template", Root() / "templates" / "Probe.json",
       [&] { return CreateTemplate(app_, "Probe", Accounts(1), {}, true); },
       [&] { return UpdateTemplate(app_, "Probe", "Probe", Accounts(200), {}, true); },
       "failed to write template file: "},
      {"chat", Root() / "agent-chats" / "chats.json",
       [&]() -> Status {
         Result<AgentChat> chat = CreateAgentChat(app_, "First");
         if (!chat) return Fail(chat.error());
         // Kept by reference so the second action renames the chat the first one created.
         chatId = chat->id;
         return Ok();
       },
       [&] { return Saved(RenameAgentChat(app_, chatId, longText.substr(0, 100))); },
       "failed to write Olvi Agent chats: "},
      {"download record", Root() / "Softwares" / "downloaded.json",
       [&] { return writeDownloadedSoftwareRecordUnlocked(Download("Contoso.First")); },
       [&] {
         std::vector<DownloadedSoftwareRecord> many;
         for (int i = 0; i < 200; ++i) many.push_back(Download("Contoso.App" + std::to_string(i)));
         return writeDownloadedSoftwareRecordsUnlocked(many);
       },
       "failed to write downloaded software records: "},
      {"update injection record", Root() / "iso" / "msu-injection.json",
       [&] { return BeginMsuInjectionRecord("windows11.0-kb1-x64.msu"); },
       [&] {
         return SaveMsuInjectionRecordToDisk(
             {.state = "completed", .fileName = "windows11.0-kb1-x64.msu"});
       },
       "failed to write MSU injection record: "},
      {"API key file", AgentApiKeyFilePath(), [&] { return WriteAgentApiKeyFile("sk-or-first"); },
       [&] { return WriteAgentApiKeyFile("sk-or-" + longText); }, "failed to write key file "},
  };
  for (const Save& save : saves) {
    SCOPED_TRACE(save.name);
    Status first = save.first();
    ASSERT_TRUE(first) << first.error().message();
    // Taken while space remains; after the failed save the record must still equal this snapshot.
    Result<std::string> before = platform::ReadFile(save.record);
    ASSERT_TRUE(before) << before.error().message();

    Fill();
    Status second = save.second();
    // Space is freed before any assertion, so the next entry's first save has room and the record
    // can be read back.
    Unfill();
    ASSERT_FALSE(second);
    std::cout << save.name << ": " << second.error().message() << "\n";
    EXPECT_THAT(second.error().message(), StartsWith(save.expected));
    // This is the text of ENOSPC, which the message must pass through from the failed write.
    EXPECT_THAT(second.error().message(), HasSubstr("no space left on device"));
    // A missing or unreadable record becomes "unreadable", which fails the comparison instead of
    // throwing.
    EXPECT_EQ(platform::ReadFile(save.record).value_or("unreadable"), *before);
    EXPECT_EQ(testing::TemporaryFilesOf(save.record), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace brevault
