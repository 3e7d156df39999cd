// The assistant worker: speaks JSON lines with the service on stdin and stdout, and asks the
// language model through the service's bridge.
#include <cstdio>
#include <cstring>

#include "command_loop.h"
#include "skills.h"
#include "worker_settings.h"

using namespace brevault::worker;

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("olvi-worker %s\n", BREVAULT_VERSION);
    return 0;
  }
  if (argc != 1) {
    std::fprintf(stderr, "usage: olvi-worker [--version]\n");
    return 2;
  }
  brevault::Result<WorkerSettings> settings = ReadWorkerSettings();
  if (!settings) {
    std::fprintf(stderr, "olvi-worker: %s\n", settings.error().message().c_str());
    return 2;
  }
  if (brevault::Status written = WriteSkillFiles(settings->SkillsDir()); !written) {
    std::fprintf(stderr, "olvi-worker: %s\n", written.error().message().c_str());
    return 1;
  }
  CommandLoop loop(*settings);
  loop.Run();
  return 0;
}
