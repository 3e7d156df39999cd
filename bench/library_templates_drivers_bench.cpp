// The WinPE driver tree of a 10,000-file library, and a template save whose task sequence names
// 1,000 scripts (each save reads scripts.json and checks every item).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/data_layout.h"
#include "library/pe_drivers.h"
#include "library/scripts_store.h"
#include "library/templates.h"
#include "platform/data_home.h"
#include "platform/file_system.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;

// A fresh data home for one benchmark, removed afterwards.
class BenchDataHome {
 public:
  BenchDataHome() {
    std::string pattern = (fs::temp_directory_path() / "brevault-bench-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    // Set before `DataRoot()` or `scriptsFilePath()` is called, so both resolve inside this
    // temporary directory.
    platform::SetDataHomeForTesting(path_.string());
  }
  ~BenchDataHome() {
    platform::SetDataHomeForTesting("");
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }

 private:
  fs::path path_;
};

// 50 vendors x 4 architectures x 50 files = 10,000 files (plus 250 folders).
void FillDriverLibrary(const fs::path& library) {
  // 50 vendor folders plus 50 × 4 architecture folders make the 250 folders.
  for (int vendor = 0; vendor < 50; ++vendor) {
    for (const char* arch : {"x64", "x86", "arm64", "common"}) {
      fs::path folder = library / fmt::format("Vendor{:02}", vendor) / arch;
      fs::create_directories(folder);
      for (int file = 0; file < 50; ++file) {
        // Odd file numbers get ".sys" and even ones ".inf": driver00.inf, driver01.sys, and so on.
        // Each file holds the single line "[Version]\n".
        std::ofstream(folder / fmt::format("driver{:02}.{}", file, file % 2 ? "sys" : "inf"))
            << "[Version]\n";
      }
    }
  }
}

void BM_GetPEDriverTree10000Files(benchmark::State& state) {
  BenchDataHome home;
  App app;
  // Filled once, outside the loop, so only the tree build is timed.
  FillDriverLibrary(DataRoot() / "PEDrivers");
  for (auto _ : state) {
    auto tree = GetPEDriverTree(app);
    if (!tree) state.SkipWithError(tree.error().message().c_str());
    benchmark::DoNotOptimize(tree);
  }
}
BENCHMARK(BM_GetPEDriverTree10000Files)->Unit(benchmark::kMillisecond);

void BM_SaveTemplateWith1000Scripts(benchmark::State& state) {
  BenchDataHome home;
  App app;
  std::vector<Script> scripts;
  std::vector<TemplateTask> tasks;
  for (int i = 0; i < 1000; ++i) {
    // Ids have 32 hex digits: i = 26 gives "script-" followed by 30 zeros and "1a". That is the
    // same shape as the library benchmark's ids.
    std::string id = fmt::format("script-{:032x}", i);
    scripts.push_back({id, fmt::format("Script {}", i), false, "Write-Host hi", {}});
    // Each task names one script by its id, so a save touches all 1,000 entries of scripts.json.
    tasks.push_back({"script", "", id});
  }
  auto path = scriptsFilePath();
  // The scripts file is written before the template is created, so every id the tasks name is
  // present.
  if (!path || !writeScriptsFileAtomic(*path, scripts)) state.SkipWithError("no scripts file");
  std::vector<Account> accounts = {{"admin", "secret", "Administrator"}};
  // The template is created once, untimed; the loop then times `UpdateTemplate` under the same
  // name with the same accounts and tasks.
  if (!CreateTemplate(app, "Bench", accounts, tasks, true)) state.SkipWithError("no template");
  for (auto _ : state) {
    Status saved = UpdateTemplate(app, "Bench", "Bench", accounts, tasks, true);
    if (!saved) state.SkipWithError(saved.error().message().c_str());
  }
}
BENCHMARK(BM_SaveTemplateWith1000Scripts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brevault
