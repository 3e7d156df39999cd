#include "platform/shared_library.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/linux/unique_fd.h"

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

Result<SharedLibrary> SharedLibrary::OpenImage(const std::string& name,
                                               std::span<const unsigned char> image) {
  // The loader maps files: an anonymous in-memory file holds the image while dlopen maps it.
  UniqueFd file(memfd_create(name.c_str(), MFD_CLOEXEC));
  if (!file.valid()) return Fail(SystemError("memfd_create", name, errno));
  for (size_t done = 0; done < image.size();) {
    ssize_t wrote = write(file.get(), image.data() + done, image.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return Fail(SystemError("write", name, errno));
    done += static_cast<size_t>(wrote);
  }
  std::string path = fmt::format("/proc/self/fd/{}", file.get());
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return Fail(fmt::format("failed to load {}: {}", name, LastLoaderError()));
  // The loader knows the module by that path and matches later loads by it: the descriptor stays
  // open as long as the module stays loaded (for good), so no later image reuses the path.
  (void)file.Release();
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
