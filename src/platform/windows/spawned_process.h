// One started child process, in a job object of its own so that a kill reaches what it started
// too (the Windows form of a process group). The job does not kill anything when it is closed: a
// program that leaves a helper running when it ends keeps it.
#pragma once

#include <windows.h>

#include <memory>

#include "common/error.h"
#include "platform/process.h"
#include "platform/windows/unique_handle.h"

namespace brevault::platform::windows {

struct ChildStdio {
  HANDLE in = nullptr;
  HANDLE out = nullptr;
  HANDLE err = nullptr;
};

class SpawnedProcess {
 public:
  // Looks the program up (LookPath), checks the working folder and starts it with only the
  // handles in `stdio` inherited.
  static Result<std::unique_ptr<SpawnedProcess>> Spawn(const Command& command,
                                                       const ChildStdio& stdio);
  // A child still running is killed.
  ~SpawnedProcess();
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;

  // Signalled once the child has exited.
  HANDLE handle() const { return process_.get(); }
  // Ends the child and everything it started that is still in its job.
  void Kill();
  // Waits for the exit and returns the child's code.
  ExitStatus Wait();

 private:
  SpawnedProcess(UniqueHandle process, UniqueHandle job)
      : process_(std::move(process)), job_(std::move(job)) {}

  UniqueHandle process_;
  UniqueHandle job_;  // invalid when the child could not be put in one
};

}  // namespace brevault::platform::windows
