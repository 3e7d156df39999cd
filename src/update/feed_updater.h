// Our update facility: reads the release feed, downloads the artifact into a staging file beside
// the executable, verifies its size and the Ed25519 signature of its release statement, flushes it
// and keeps it ready as ".<name>.update"; on restart it puts the update in place of the executable
// and runs it with the same arguments, putting the old program back if the new one cannot start.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "update/updater.h"

namespace brevault {

extern const Error ErrNothingToRestart;  // "nothing to restart"

// What the facility replaces and how it starts it again; unset: the running program and its own
// arguments. Tests point these at a copy of a small program.
struct UpdateTarget {
  std::optional<std::filesystem::path> executable{};
  std::optional<std::vector<std::string>> restartArguments{};
};

Result<std::shared_ptr<Updater>> CreateFeedUpdater(const UpdaterOptions& options,
                                                   const UpdateTarget& target = {});

}  // namespace brevault
