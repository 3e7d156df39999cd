// The script library through its bound service methods, on a temporary data home with real asset
// files: save, update with pruning, rename, open and delete.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "platform/file_system.h"
#include "shell/library_script_bindings.h"
#include "support/disk_snapshot.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;
using testing::DiskSnapshot;
using testing::ScopedDataHome;
using testing::SnapshotTree;
using testing::TempDir;

// Each test gets a new App, a temporary data home and a separate temporary folder for asset
// sources; the script methods are registered fresh for each test.
class LibraryScriptsTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterScriptMethods(methods_); }

  CallResult Call(const std::string& method, Json args) {
    const MethodHandler* handler = methods_.Find(method);
    EXPECT_NE(handler, nullptr) << method;
    // When a method is not registered the call fails with a default CallError instead of
    // dereferencing null.
    return handler ? (*handler)(app_, args) : std::unexpected(CallError{});
  }
  // Expects success and returns the payload, or a null Json after recording the failure.
  Json Ok(const std::string& method, Json args) {
    CallResult result = Call(method, std::move(args));
    EXPECT_TRUE(result) << method << ": " << (result ? "" : result.error().message);
    return result ? *result : Json();
  }
  // Writes `content` under the sources folder, creating parent folders first, and returns the full
  // path for use as an asset's sourcePath.
  std::string Source(const std::string& name, const std::string& content) {
    fs::path path = sources_.path() / name;
    EXPECT_TRUE(platform::MakeDirs(path.parent_path()));
    EXPECT_TRUE(platform::WriteFile(path, content));
    return path.string();
  }
  // An empty source marks an asset that is already stored in the library, as the update below
  // shows. With backslashes on POSIX, filename() returns the whole location string.
  static Json Asset(const std::string& location, const std::string& source = "") {
    return Json{{"fileName", fs::path(location).filename().string()},
                {"location", location},
                {"sourcePath", source}};
  }
  fs::path Custom() { return home_.root() / "Softwares" / "custom"; }

  App app_;
  ScopedDataHome home_;
  TempDir sources_;
  MethodRegistry methods_;
};

TEST_F(LibraryScriptsTest, SaveUpdateRenameAndDeleteWithRealAssets) {
  // The length argument keeps the NUL byte and the bytes after it, so the snapshot checks that
  // binary content is copied exactly.
  std::string binary("MZ\0\x90\xff", 5);
  // An empty id creates a new script. The name " Office Setup " comes back trimmed, and the
  // backslash location is stored with forward slashes and the file name Readme.txt.
  Json created =
      Ok("SaveScript",
         Json::array(
             {"", " Office Setup ", false, "Start-Process setup.exe",
              Json::array(
                  {Asset("custom/Office Setup/setup.exe", Source("setup.exe", binary)),
                   Asset("custom/Office Setup/config/setup.xml", Source("setup.xml", "<xml/>")),
                   Asset("custom\\Office Setup\\Readme.txt", Source("readme.txt", "read"))})}));
  std::string id = created["id"];
  EXPECT_EQ(created["name"], "Office Setup");
  EXPECT_EQ(created["assets"], Json::parse(R"([
    {"fileName": "setup.xml", "location": "custom/Office Setup/config/setup.xml"},
    {"fileName": "Readme.txt", "location": "custom/Office Setup/Readme.txt"},
    {"fileName": "setup.exe", "location": "custom/Office Setup/setup.exe"}])"));
  EXPECT_EQ(SnapshotTree(Custom()), (DiskSnapshot{{"Office Setup", "dir"},
                                                  {"Office Setup/Readme.txt", "file:read"},
                                                  {"Office Setup/config", "dir"},
                                                  {"Office Setup/config/setup.xml", "file:<xml/>"},
                                                  {"Office Setup/setup.exe", "file:" + binary}}));
  // A second script exists so that list order can be checked after the first one is renamed.
  Ok("SaveScript", Json::array({"", "Second", false, "Write-Host 2", Json::array()}));

  // Update: drop the config file (its folder goes too), keep the others, add a new one.
  Json updated =
      Ok("SaveScript",
         Json::array(
             {"office setup", "Office Setup", false, "Start-Process setup.exe /q",
              Json::array(
                  {Asset("custom/Office Setup/setup.exe"), Asset("custom/Office Setup/Readme.txt"),
                   Asset("custom/Office Setup/extra/key.txt", Source("key.txt", "key"))})}));
  // The lowercase id still finds the script, so the same id is kept. setup.xml is left out, so the
  // file is removed and its now-empty config folder goes with it.
  EXPECT_EQ(updated["id"], id);
  EXPECT_EQ(SnapshotTree(Custom() / "Office Setup"),
            (DiskSnapshot{{"Readme.txt", "file:read"},
                          {"extra", "dir"},
                          {"extra/key.txt", "file:key"},
                          {"setup.exe", "file:" + binary}}));

  // Rename: the folder moves, stored assets are expected under the new name.
  Json renamed =
      Ok("SaveScript", Json::array({"Office Setup", "Office", false, "Start-Process x",
                                    Json::array({Asset("custom/Office/setup.exe"),
                                                 Asset("custom/Office/extra/key.txt")})}));
  // The folder is moved to the new name, and Readme.txt, which is not listed, is not carried over.
  EXPECT_EQ(renamed["id"], id);
  EXPECT_FALSE(fs::exists(Custom() / "Office Setup"));
  EXPECT_EQ(SnapshotTree(Custom() / "Office"),
            (DiskSnapshot{
                {"extra", "dir"}, {"extra/key.txt", "file:key"}, {"setup.exe", "file:" + binary}}));
  Json listed = Ok("ListScripts", Json::array());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["name"], "Office");  // an updated script keeps its place
  EXPECT_EQ(listed[1]["name"], "Second");
  // Lookup by name ignores case.
  EXPECT_EQ(Ok("GetScript", Json::array({"OFFICE"}))["id"], id);

  std::string file = *platform::ReadFile(home_.root() / "Softwares" / "scripts.json");
  // scripts.json is written with two-space indentation, and the id is the first field of each
  // script.
  EXPECT_TRUE(file.starts_with("{\n  \"scripts\": [\n    {\n      \"id\": \"" + id + "\"")) << file;

  Ok("DeleteScript", Json::array({"office"}));
  EXPECT_FALSE(fs::exists(Custom() / "Office"));
  listed = Ok("ListScripts", Json::array());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], "Second");
  CallResult gone = Call("GetScript", Json::array({"Office"}));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "script \"Office\" does not exist");
}

TEST_F(LibraryScriptsTest, RefusedSaveKeepsLibraryAndFolders) {
  Ok("SaveScript", Json::array({"", "Tool", false, "x",
                                Json::array({Asset("custom/Tool/a.txt", Source("a.txt", "a"))})}));
  fs::create_directory_symlink(sources_.path(), sources_.path() / "linked");
  DiskSnapshot before = SnapshotTree(home_.root());
  CallResult refused = Call(
      "SaveScript",
      Json::array(
          {"Tool", "Renamed", false, "x",
           Json::array({Asset("custom/Renamed/a.txt"),
                        Asset("custom/Renamed/b.txt", (sources_.path() / "linked").string())})}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "asset source " + Quote((sources_.path() / "linked").string()) + " is a symbolic link");
  // The symlinked source refuses the whole save: the rename and the first asset are not applied
  // either, so the data home is unchanged.
  EXPECT_EQ(SnapshotTree(home_.root()), before);

  CallResult badArguments = Call("SaveScript", Json::array({"", "Tool"}));
  ASSERT_FALSE(badArguments);
  // Too few arguments are reported as a bad request rather than a failed save.
  EXPECT_EQ(badArguments.error().kind, CallFailure::kBadRequest);
}

TEST_F(LibraryScriptsTest, OpenScriptFolderCreatesItAndStartsTheFileManager) {
  Ok("SaveScript", Json::array({"", "Tool", false, "x", Json::array()}));
  fs::path bin = sources_.path() / "bin";
  fs::path marker = sources_.path() / "opened";
  ASSERT_TRUE(platform::MakeDirs(bin));
  // A fake xdg-open writes its argument to a temporary file and then moves it into place, so the
  // marker appears only once its contents are complete.
  ASSERT_TRUE(platform::WriteFile(bin / "xdg-open",
                                  "#!/bin/sh\nprintf '%s' \"$1\" > '" + marker.string() +
                                      ".tmp' && mv '" + marker.string() + ".tmp' '" +
                                      marker.string() + "'\n",
                                  0755));
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  // The fake's folder is put in front of PATH only for this call and is restored right after it.
  setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  CallResult opened = Call("OpenScriptFolder", Json::array({"TOOL"}));
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_TRUE(fs::is_directory(Custom() / "Tool"));
  // The marker may appear after the call returns, so it is polled for up to 500 × 10 ms = 5 s.
  for (int i = 0; i < 500 && !fs::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(*platform::ReadFile(marker), (Custom() / "Tool").string());

  CallResult missing = Call("OpenScriptFolder", Json::array({"Nope"}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "script \"Nope\" does not exist");
}

TEST_F(LibraryScriptsTest, DescribeAssetPathsAndDownloadedSoftware) {
  Source("drop/sub/a.inf", "a");
  Source("drop/b.sys", "b");
  Json described =
      Ok("DescribeAssetPaths", Json::array({Json::array({(sources_.path() / "drop").string()})}));
  EXPECT_EQ(described, Json::parse(R"([{"name": "drop", "isDirectory": true, "relativePath": "",
    "children": [
      {"name": "sub", "isDirectory": true, "relativePath": "sub", "children": [
        {"name": "a.inf", "isDirectory": false, "relativePath": "sub/a.inf", "children": []}]},
      {"name": "b.sys", "isDirectory": false, "relativePath": "b.sys", "children": []}]}])"));

  // With no downloaded.json the list is empty, not an error.
  EXPECT_EQ(Ok("GetDownloadedSoftware", Json::array()), Json::array());
  ASSERT_TRUE(platform::WriteFile(home_.root() / "Softwares" / "downloaded.json",
                                  R"([{"packageId": "Git.Git", "status": "completed"}])"));
  Json records = Ok("GetDownloadedSoftware", Json::array());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["packageId"], "Git.Git");
  EXPECT_EQ(records[0]["status"], "completed");
  // Records are returned as stored, with no fields added that the file lacks.
  EXPECT_FALSE(records[0].contains("dependencies"));
}

}  // namespace
}  // namespace brevault
