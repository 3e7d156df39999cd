/*
 * Runs the winget command line for package searches and details. resolveWingetExecutable probes
 * candidate paths and caches the first one that answers "--version". executeWingetCommand runs one
 * command at a time under wingetCommandMu and turns timeouts, failures and exit codes into a
 * WingetFailure. The searches and detail lookups treat a no-match as an empty answer, fall back to
 * catalogueWithoutWinget only when winget is unavailable, and cache details per trimmed
 * identifier. Code that needs both winget mutexes takes wingetCommandMu before wingetExecutableMu.
 */
#include "software/winget.h"

#include <fmt/format.h>

#include <filesystem>
#include <mutex>

#include "app/app.h"
#include "common/text.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "software/winget_output.h"

namespace brevault {

const Error ErrWingetNotAvailable = Error::Sentinel("winget is not available on this machine");

namespace {

constexpr std::chrono::seconds kProbeTimeout{15};
constexpr std::chrono::seconds kSearchTimeout{45};
constexpr std::chrono::seconds kShowTimeout{30};
// These exit codes are treated as "no package found", alongside the message text.
constexpr uint32_t kNoMatchExitCodes[] = {0x8A150014, 0x8A150017, 0x8A150035};

std::vector<std::string> WingetCandidates() {
  std::vector<std::string> candidates;
  // The PATH lookup is probed first, then the per-user WindowsApps location.
  if (Result<std::string> found = platform::LookPath("winget.exe")) candidates.push_back(*found);
  if (std::string localAppData = platform::GetEnv("LOCALAPPDATA"); !localAppData.empty()) {
    std::filesystem::path path =
        std::filesystem::path(localAppData) / "Microsoft" / "WindowsApps" / "winget.exe";
    candidates.push_back(path.string());
  }
  return candidates;
}

bool AnswersVersion(const std::string& executable) {
  platform::RunOptions options;
  options.command = {.program = executable, .args = {"--version"}};
  options.stderrToStdout = true;
  options.deadline = std::chrono::steady_clock::now() + kProbeTimeout;
  Result<platform::RunResult> run = platform::RunProcess(options);
  // A candidate counts only when it ran, exited successfully and did not time out.
  return run && run->status.Success() && !run->timedOut;
}

WingetOutput FailWith(Error error, std::optional<uint32_t> exitCode = std::nullopt) {
  return std::unexpected(WingetFailure{std::move(error), exitCode});
}

std::string DurationText(std::chrono::seconds timeout) {
  return fmt::format("{}s", timeout.count());
}

}  // namespace

std::string resolveWingetExecutable(App& app) {
  std::lock_guard lock(app.software.wingetExecutableMu);
  // Only a found path is cached. While none is found, every call probes the candidates again, each
  // for up to 15 seconds.
  if (!app.software.wingetExecutable.empty()) return app.software.wingetExecutable;
  for (const std::string& candidate : WingetCandidates()) {
    if (AnswersVersion(candidate)) {
      app.software.wingetExecutable = candidate;
      return candidate;
    }
  }
  return "";
}

WingetOutput executeWingetCommand(App& app, std::chrono::seconds timeout,
                                  const std::vector<std::string>& arguments) {
  std::lock_guard lock(app.software.wingetCommandMu);
  std::string executable = resolveWingetExecutable(app);
  if (executable.empty()) return FailWith(ErrWingetNotAvailable);

  platform::RunOptions options;
  options.command = {.program = executable, .args = arguments};
  options.stderrToStdout = true;
  options.deadline = std::chrono::steady_clock::now() + timeout;
  Result<platform::RunResult> run = platform::RunProcess(options);
  // Checked before RunFailure so the message names the time limit.
  if (run && run->timedOut) {
    return FailWith(Error(fmt::format("winget command timed out after {}", DurationText(timeout))));
  }
  Status failure = platform::RunFailure(run);
  // A successful Status means a clean run, and the raw output is returned.
  if (failure) return run->out;

  std::optional<uint32_t> exitCode;
  if (run && run->status.code >= 0) exitCode = static_cast<uint32_t>(run->status.code);
  // The trimmed output is attached as detail only when non-empty, so error text printed to stdout
  // reaches the caller.
  std::string_view output = run ? TrimSpace(run->out) : std::string_view();
  if (output.empty()) return FailWith(failure.error(), exitCode);
  return FailWith(Error::WithDetail(failure.error(), output), exitCode);
}

bool isWingetNoPackageFoundError(const WingetFailure& failure) {
  // Matches the text without regard to case first, so a no-match is recognised even without an
  // exit code.
  if (ToLowerAscii(failure.error.message()).find("no package found") != std::string::npos) {
    return true;
  }
  if (!failure.exitCode) return false;
  for (uint32_t code : kNoMatchExitCodes) {
    if (*failure.exitCode == code) return true;
  }
  return false;
}

bool IsWingetInstalled(App& app) {
  // Takes the command mutex so probing never runs alongside a winget command, in the same lock
  // order as executeWingetCommand.
  std::lock_guard lock(app.software.wingetCommandMu);
  return !resolveWingetExecutable(app).empty();
}

Result<std::vector<SoftwareSearchResult>> SearchSoftware(App& app, const std::string& query) {
  std::string trimmed(TrimSpace(query));
  // Blank queries return an empty list without running winget.
  if (trimmed.empty()) return std::vector<SoftwareSearchResult>{};
  WingetOutput output =
      executeWingetCommand(app, kSearchTimeout,
                           {"search", "--query", trimmed, "--source", "winget", "--count", "10",
                            "--accept-source-agreements", "--disable-interactivity", "--nowarn"});
  if (!output) {
    if (isWingetNoPackageFoundError(output.error())) return std::vector<SoftwareSearchResult>{};
    const auto& fallback = app.software.catalogueWithoutWinget.search;
    // The fallback answers only when winget is missing. Any other winget failure is reported, not
    // hidden behind the index.
    if (output.error().error.Is(ErrWingetNotAvailable) && fallback) return fallback(trimmed);
    return Fail("winget search failed", output.error().error);
  }
  return parseWingetSearchOutput(*output);
}

std::optional<SoftwareSearchResult> cachedSoftwareDetails(App& app, const std::string& packageId) {
  std::lock_guard lock(app.software.softwareDetailsMu);
  auto found = app.software.softwareDetailsCache.find(packageId);
  if (found == app.software.softwareDetailsCache.end()) return std::nullopt;
  return found->second;
}

Result<SoftwareSearchResult> GetSoftwareDetails(App& app, const std::string& packageId) {
  std::string id(TrimSpace(packageId));
  if (id.empty()) return Fail("package id must not be empty");
  // A cached entry is returned without running winget or the fallback.
  if (std::optional<SoftwareSearchResult> cached = cachedSoftwareDetails(app, id)) return *cached;

  WingetOutput output =
      executeWingetCommand(app, kShowTimeout,
                           {"show", "--id", id, "--exact", "--source", "winget",
                            "--accept-source-agreements", "--disable-interactivity", "--nowarn"});
  Result<SoftwareSearchResult> details;
  if (output) {
    details = parseWingetShowOutput(*output, id);
  } else if (isWingetNoPackageFoundError(output.error())) {
    // A no-match returns a result holding only the id and is not cached, so a later call asks
    // again.
    return SoftwareSearchResult{.id = id};
  } else if (output.error().error.Is(ErrWingetNotAvailable) &&
             app.software.catalogueWithoutWinget.details) {
    details = app.software.catalogueWithoutWinget.details(id);
    // A fallback error is returned as it is and is not cached.
    if (!details) return details;
    // The index's "no such package" is the id alone; like winget's no match it is not kept, so
    // the package is found once a refreshed index lists it.
    if (details->name.empty() && details->version.empty()) return details;
  } else {
    return Fail(fmt::format("winget show for package {} failed", Quote(id)), output.error().error);
  }
  std::lock_guard lock(app.software.softwareDetailsMu);
  // Keyed by the trimmed identifier, so calls differing only in surrounding spaces share one
  // entry.
  app.software.softwareDetailsCache[id] = *details;
  return details;
}

}  // namespace brevault
