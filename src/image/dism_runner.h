// Running DISM: captured or streamed to the UI, failure detection from its output, the inventory
// of mounted images, discarding one mount, and the clean-up of stale mounts of a WIM file.
//
// DISM is looked up as the platform names it ("dism" on PATH). Where it is not installed every
// run fails to start with the process layer's own error (`exec: "dism": executable file not
// found in $PATH`, which wraps platform::ErrProgramNotFound), and nothing here pretends to
// service an image.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "platform/process.h"

namespace brevault {

struct App;

// The DISM program as the platform names it.
inline constexpr std::string_view kDismProgram = "dism";

// Runs "dism" with the given arguments: its two outputs and exit status, or the failure to start
// it. The real one is RunDismCaptured; tests may pass another.
using DismRunner = std::function<Result<platform::RunResult>(const std::vector<std::string>& args)>;

// Receives one progress line, e.g. emits it as "msu-inject:log" or "delete-iso:log".
using LogSink = std::function<void(std::string_view line)>;

// One entry of DISM's inventory of mounted images.
struct DismMountedImage {
  std::string mountDir;
  std::string imageFile;
  std::string status;  // as DISM prints it: "Ok", "Needs Remount", "Invalid", ...
};

// The captured runner: "dism" with `args`, stdout and stderr collected separately.
Result<platform::RunResult> RunDismCaptured(const std::vector<std::string>& args);

// What the streaming runner collected: the non-empty trimmed stdout lines (each followed by a
// line feed) combined with stderr, and how the run ended.
struct StreamedRun {
  std::string output;
  Status outcome;
};

// Runs `command`, emitting every non-empty trimmed stdout line at once as "msu-inject:log".
// Errors: "failed to start command: %w", "failed to read command output: %w", or the exit status.
StreamedRun RunStreamingCommand(App& app, const platform::Command& command);

// "%s: %w%s" when the runner failed, "%s%s" when its output shows failure (label, error, output
// suffix); success otherwise.
Status RunGuardedDismCommand(const DismRunner& runner, std::string_view label,
                             const std::vector<std::string>& args);

// "/English /Get-MountedImageInfo", parsed. Errors: "failed to query mounted DISM images: %w%s",
// "failed to query mounted DISM images%s".
Result<std::vector<DismMountedImage>> QueryMountedDismImages(const DismRunner& runner);

// "/Unmount-Image /MountDir:<dir> /Discard" through the streaming runner.
Status DiscardDismMount(App& app, const std::filesystem::path& mountDir);

// Cleans every stale DISM mount of `wimPath` (letter case ignored; an empty path matches every
// mount): remounts "Needs Remount" entries, discards the others and removes their folders,
// cleans corrupted resources for "Invalid" entries, then verifies that none is left. Progress
// goes to `log`. Errors of several entries are joined one per line.
// Where DISM is not installed the inventory query fails to start: the error is returned (it
// wraps platform::ErrProgramNotFound, see IsDismNotInstalled).
// Then removes the mount folders (kDismMountDirPrefix) of injections killed before DISM used them
// or after it let them go; a folder DISM still lists as a mount stays.
Status CleanStaleDismMounts(App& app, const std::filesystem::path& wimPath, const LogSink& log,
                            const DismRunner& runner);

// The start of every mount folder's name in the system's temporary folder.
inline constexpr std::string_view kDismMountDirPrefix = "brevault-dism-mount-";

// True when `error` says the DISM program itself could not be found.
bool IsDismNotInstalled(const Error& error);

// Why update injection cannot run here, in the user's words: "Update injection needs Windows'
// DISM, which this system does not have".
extern const Error ErrDismUnavailable;
// Whether the DISM program can be found the way every run above looks it up; ErrDismUnavailable
// when not.
Status CheckDismAvailable();

}  // namespace brevault
