// Code the program loads only when it needs it: a shared module opened by path and the symbols it
// exports.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "common/error.h"

namespace brevault::platform {

class SharedLibrary {
 public:
  // Loads `path` and everything it links, resolved at once so a missing dependency fails here.
  // The module stays loaded for the life of the process: toolkits cannot be unloaded safely.
  static Result<SharedLibrary> Open(const std::filesystem::path& path);
  // The same for a module carried in memory (inside the program), so that what is loaded always
  // comes with the program that loads it; `name` names it in errors.
  static Result<SharedLibrary> OpenImage(const std::string& name,
                                         std::span<const unsigned char> image);

  // The address of the exported symbol `name`.
  Result<void*> Symbol(const std::string& name) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace brevault::platform
