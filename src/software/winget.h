// The winget command-line tool: finding it, running it one command at a time, and the three
// catalogue methods built on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "software/winget_types.h"

namespace brevault {

struct App;

// "winget is not available on this machine".
extern const Error ErrWingetNotAvailable;

// A failed winget run, with the exit code when the process ended by itself.
struct WingetFailure {
  Error error;
  std::optional<uint32_t> exitCode;
};
using WingetOutput = std::expected<std::string, WingetFailure>;

// The remembered executable, else the first candidate that answers "--version" with status 0
// within 15 seconds; "" when none does (and nothing is remembered).
std::string resolveWingetExecutable(App& app);

// Runs winget once under the command lock; the combined output, untrimmed.
WingetOutput executeWingetCommand(App& app, std::chrono::seconds timeout,
                                  const std::vector<std::string>& arguments);

// Whether a failure means that nothing matched.
bool isWingetNoPackageFoundError(const WingetFailure& failure);

// Service methods.
bool IsWingetInstalled(App& app);
Result<std::vector<SoftwareSearchResult>> SearchSoftware(App& app, const std::string& query);
Result<SoftwareSearchResult> GetSoftwareDetails(App& app, const std::string& packageId);

// The cached details of a package, if a lookup succeeded before.
std::optional<SoftwareSearchResult> cachedSoftwareDetails(App& app, const std::string& packageId);

}  // namespace brevault
