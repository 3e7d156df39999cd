// The program as a user runs it from a shell: its own data, cache and home folders, standard
// input that is not a terminal, and what it printed and returned.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "platform/process.h"

namespace brevault::testing {

struct Ran {
  int code = -1;
  std::string out, err;

  // Standard output as JSON lines.
  std::vector<Json> Lines() const {
    std::vector<Json> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) {
      lines.push_back(Json::parse(line, nullptr, false));
    }
    return lines;
  }
  std::vector<std::string> EventNames() const {
    std::vector<std::string> names;
    for (const Json& line : Lines()) {
      if (line.contains("event")) names.push_back(line["event"]);
    }
    return names;
  }
};

inline std::ostream& operator<<(std::ostream& os, const Ran& ran) {
  return os << "exit " << ran.code << "\nstdout: " << ran.out << "\nstderr: " << ran.err;
}

// The program with `args`, its homes under `home`; `extraEnv` adds variables ("NAME=value").
inline platform::Command BrevaultCommand(const std::filesystem::path& home,
                                         std::vector<std::string> args,
                                         std::vector<std::string> extraEnv = {}) {
  std::vector<std::string> env = {
      "XDG_DATA_HOME=" + (home / "data").string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
      "HOME=" + home.string(), std::string("PATH=") + std::getenv("PATH")};
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  return {BREVAULT_PROGRAM, std::move(args), std::move(env)};
}

inline Ran RunBrevault(platform::Command command) {
  Result<platform::RunResult> run =
      platform::RunProcess({.command = std::move(command), .stdinText = ""});
  if (!run) return Ran{-1, "", run.error().message()};
  return Ran{run->status.code, run->out, run->err};
}

}  // namespace brevault::testing
