// The script library at scale: listing and updating one script in a library of 1,000 scripts,
// each with a few assets, on a temporary data home.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "library/scripts.h"
#include "platform/data_home.h"
#include "platform/file_system.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;

// The library size; BM_ListScripts1000 treats a listing of any other length as a failure, so this
// count and the fixture stay tied together.
constexpr int kScripts = 1000;
constexpr int kAssetsPerScript = 3;

// A data home holding a library of `kScripts` scripts, removed at the end.
class LibraryFixture {
 public:
  // Any failure here leaves `ready_` false, and each benchmark then skips itself. If the temporary
  // directory cannot be made, `home_` stays empty and the destructor removes nothing.
  LibraryFixture() {
    Result<fs::path> home = platform::MakeTempDir("", "brevault-bench-");
    if (!home) return;
    home_ = *home;
    // The data home is set before `scriptsFilePath()` is asked, so the scripts file resolves
    // inside the temporary directory.
    platform::SetDataHomeForTesting(home_.string());
    std::vector<Script> scripts;
    for (int i = 0; i < kScripts; ++i) scripts.push_back(MakeScript(i));
    Result<fs::path> path = scriptsFilePath();
    // Only resolving the path and writing the scripts file decide readiness; the results of the
    // asset folder and file writes in `MakeScript` are discarded.
    ready_ = path && writeScriptsFileAtomic(*path, scripts);
  }
  ~LibraryFixture() {
    // The data home is reset before the tree goes, so the process-wide setting does not outlive
    // the fixture.
    platform::SetDataHomeForTesting("");
    if (!home_.empty()) (void)platform::RemoveTree(home_);
  }
  bool ready() const { return ready_; }

 private:
  Script MakeScript(int index) {
    Script script;
    // Always 32 digits after the prefix: index 255 gives "script-" followed by 24 zeros and
    // "000000ff".
    script.id = "script-" + std::string(24, '0') + fmt::format("{:08x}", index);
    script.name = "Deployment Script " + std::to_string(index);
    script.scriptContent = "Write-Host \"installing " + std::to_string(index) + "\"\n";
    // Each script gets its own folder under Softwares/custom. Each asset's second field is the
    // same place relative to Softwares, e.g. "custom/Deployment Script 7/asset0.txt".
    fs::path folder = home_ / "Brevault" / "Softwares" / "custom" / script.name;
    (void)platform::MakeDirs(folder);
    for (int asset = 0; asset < kAssetsPerScript; ++asset) {
      std::string fileName = "asset" + std::to_string(asset) + ".txt";
      (void)platform::WriteFile(folder / fileName, "content");
      script.assets.push_back({fileName, "custom/" + script.name + "/" + fileName});
    }
    return script;
  }

  fs::path home_;
  bool ready_ = false;
};

void BM_ListScripts1000(benchmark::State& state) {
  LibraryFixture library;
  if (!library.ready()) return state.SkipWithError("could not prepare the library");
  App app;
  for (auto _ : state) {
    Result<std::vector<Script>> scripts = ListScripts(app);
    if (!scripts || scripts->size() != kScripts) return state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(scripts);
  }
}
BENCHMARK(BM_ListScripts1000)->Unit(benchmark::kMillisecond);

// An update that keeps every asset: read, check, prune and rewrite the whole library.
void BM_SaveScriptUpdate1000(benchmark::State& state) {
  LibraryFixture library;
  if (!library.ready()) return state.SkipWithError("could not prepare the library");
  App app;
  // Script 500 of the fixture. The assets below repeat the exact file names and relative paths
  // `MakeScript` gave it, so the save keeps all three.
  std::string name = "Deployment Script 500";
  std::vector<PendingScriptAsset> assets;
  for (int asset = 0; asset < kAssetsPerScript; ++asset) {
    std::string fileName = "asset" + std::to_string(asset) + ".txt";
    assets.push_back({fileName, "custom/" + name + "/" + fileName, ""});
  }
  for (auto _ : state) {
    // Every iteration rewrites the same library, so each timed save starts from a library of the
    // same size.
    Result<Script> saved = SaveScript(app, name, name, false, "Write-Host updated", assets);
    if (!saved) return state.SkipWithError(saved.error().message().c_str());
  }
}
BENCHMARK(BM_SaveScriptUpdate1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brevault
