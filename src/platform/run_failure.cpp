// How a run that went wrong is told: the one shape of every process error.
#include <vector>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/process.h"

namespace brevault::platform {

namespace {

void AddQuote(std::vector<Error>& parts, std::string_view label, std::string_view text,
              bool evenIfEmpty) {
  std::string_view trimmed = TrimSpace(text);
  if (trimmed.empty() && !evenIfEmpty) return;
  parts.emplace_back(fmt::format("{}: {}", label, trimmed));
}

}  // namespace

Status RunResult::Failure() const {
  if (outputError) return Fail("failed to read output", *outputError);
  if (timedOut) return Fail("timed out");
  if (cancelled) return Fail("cancelled");
  if (!status.Success()) return Fail(status.Describe());
  return Ok();
}

Status RunFailure(const Result<RunResult>& run) {
  if (!run) return Fail(run.error());
  return run->Failure();
}

Status CheckRun(const Result<RunResult>& run, std::string_view context, RunQuote quote) {
  Status failure = RunFailure(run);
  if (failure) return Ok();
  std::vector<Error> parts{failure.error()};
  AddQuote(parts, "stderr", run ? std::string_view(run->err) : "", quote.evenIfEmpty);
  if (quote.stdoutToo) {
    AddQuote(parts, "stdout", run ? std::string_view(run->out) : "", quote.evenIfEmpty);
  }
  // Each quote on its own line, as joined errors print, so the cause stays in the chain.
  Error cause = parts.size() == 1 ? parts.front() : Error::Join(parts);
  if (context.empty()) return Fail(cause);
  return Fail(std::string(context), cause);
}

}  // namespace brevault::platform
