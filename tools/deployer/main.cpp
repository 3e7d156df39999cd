// The deployment engine, started by the WinPE startup script from the root of the USB boot
// partition. This build runs on Linux: it finds the data partition, checks the media and every
// template, and writes the plan it would carry out and a log to Logs/. The deployment itself
// needs Windows PE, and the engine says so rather than pretend.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/time_format.h"
#include "media.h"
#include "plan.h"
#include "platform/file_system.h"

namespace {

namespace fs = std::filesystem;
using namespace brevault;

// Lines for Logs/deployer.log and the console at once.
class RunLog {
 public:
  void Line(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    lines_ += FormatRfc3339Nano(std::chrono::system_clock::now()) + " " + text + "\n";
  }
  const std::string& text() const { return lines_; }

 private:
  std::string lines_;
};

int Run() {
  std::error_code error;
  fs::path boot = fs::current_path(error);
  if (error) {
    std::fprintf(stderr, "deployer: failed to read the current folder: %s\n",
                 error.message().c_str());
    return 1;
  }
  Result<fs::path> data = deployer::FindDataPartition(boot);
  if (!data) {
    std::fprintf(stderr, "deployer: %s\n", data.error().message().c_str());
    return 1;
  }
  RunLog log;
  log.Line(fmt::format("deployer {} started in {}", BREVAULT_VERSION, boot.string()));
  log.Line(fmt::format("data partition found at {}", data->string()));
  std::vector<std::string> layout = deployer::CheckLayout(boot, *data);
  for (const std::string& problem : layout) log.Line("layout problem: " + problem);

  Result<deployer::Media> media = deployer::ReadMedia(boot, *data);
  if (!media) {
    log.Line("cannot read the media: " + media.error().message());
    (void)platform::WriteFile(*data / "Logs" / "deployer.log", log.text());
    return 1;
  }
  std::vector<deployer::TemplatePlan> plans = deployer::PlanDeployment(*media);
  bool ready = layout.empty() && !plans.empty();
  for (const deployer::TemplatePlan& plan : plans) {
    for (const std::string& problem : plan.problems) {
      log.Line(fmt::format("template {}: {}", Quote(plan.name), problem));
    }
    if (!plan.problems.empty()) ready = false;
  }
  if (plans.empty()) log.Line("no template on the media");

  fs::path logs = *data / "Logs";
  if (Status made = platform::MakeDirs(logs); !made) {
    std::fprintf(stderr, "deployer: failed to create Logs: %s\n", made.error().message().c_str());
    return 1;
  }
  Status written =
      platform::WriteFile(logs / "deployment-plan.txt", deployer::PlanText(*media, layout, plans));
  if (!written)
    log.Line("failed to write the deployment plan: " + written.error().message());
  else
    log.Line("deployment plan written to Logs/deployment-plan.txt");
  log.Line(
      "deployment not started: partitioning the target disk, applying the image and running "
      "installers need Windows PE, and this engine runs on Linux");
  if (Status saved = platform::WriteFile(logs / "deployer.log", log.text()); !saved) {
    std::fprintf(stderr, "deployer: failed to write the log: %s\n",
                 saved.error().message().c_str());
    return 1;
  }
  return ready && written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("deployer %s\n", BREVAULT_VERSION);
    return 0;
  }
  if (argc != 1) {
    std::fprintf(stderr, "usage: deployer [--version]\n");
    return 2;
  }
  return Run();
}
