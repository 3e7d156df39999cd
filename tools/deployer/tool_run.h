// Starting a WinPE tool or an installer: its command line and output go to the log file, and a
// failure names the step.
#pragma once

#include <string_view>

#include "common/error.h"
#include "engine_system.h"
#include "platform/process.h"
#include "run_log.h"

namespace brevault::deployer {

// Runs `options`; a start failure or a non-zero exit fails with "failed to <step>: ..." quoting
// the tool's output. Lines streamed through `options.onStdoutLine` are the caller's to log.
Result<platform::RunResult> RunTool(const EngineSystem& system, RunLog& log, std::string_view step,
                                    platform::RunOptions options);

// The same, but any exit code is handed back: for installers, whose codes mean more than
// success or failure.
Result<platform::RunResult> StartTool(const EngineSystem& system, RunLog& log,
                                      platform::RunOptions options);

}  // namespace brevault::deployer
