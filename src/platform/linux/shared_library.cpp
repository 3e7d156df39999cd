#include "platform/shared_library.h"

#include <dlfcn.h>

#include <fmt/format.h>

namespace brevault::platform {

namespace {
// dlerror's text already names the file or the symbol.
std::string LastLoaderError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown loader error";
}
}  // namespace

Result<SharedLibrary> SharedLibrary::Open(const std::filesystem::path& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
    return Fail(fmt::format("failed to load {}: {}", path.string(), LastLoaderError()));
  return SharedLibrary(handle);
}

Result<void*> SharedLibrary::Symbol(const std::string& name) const {
  dlerror();
  void* address = dlsym(handle_, name.c_str());
  if (address == nullptr)
    return Fail(fmt::format("failed to find {}: {}", name, LastLoaderError()));
  return address;
}

}  // namespace brevault::platform
