#include "library/asset_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <string>
#include <vector>

#include "common/fs.h"
#include "common/unique_fd.h"
#include "library/asset_entries.h"

namespace brevault {

namespace {

constexpr size_t kMaxTreeEntries = 100000;
constexpr size_t kCopyBufferSize = 1 << 20;

Error LinkRefusal() { return Error("file is a symbolic link"); }

// Opens `path` itself for reading: a link or anything but a regular file is refused.
Result<UniqueFd> OpenRegularSource(const std::filesystem::path& path, struct stat& st) {
  // O_NONBLOCK keeps a FIFO planted as the source from blocking the open.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ELOOP) return Fail(LinkRefusal());
    return Fail(SystemError("open", path.string(), errno));
  }
  if (fstat(fd.get(), &st) != 0) return Fail(SystemError("stat", path.string(), errno));
  if (!S_ISREG(st.st_mode)) return Fail("file is not a regular file");
  return fd;
}

bool IsSameFile(const struct stat& source, const std::filesystem::path& destination) {
  struct stat st {};
  return lstat(destination.c_str(), &st) == 0 && st.st_dev == source.st_dev &&
         st.st_ino == source.st_ino;
}

Result<UniqueFd> CreateDestination(const std::filesystem::path& path) {
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) {
    if (errno == ELOOP) return Fail(LinkRefusal());
    return Fail(SystemError("open", path.string(), errno));
  }
  return fd;
}

Status CopyBytes(int from, int to, const std::filesystem::path& source,
                 const std::filesystem::path& destination) {
  std::vector<char> buffer(kCopyBufferSize);
  while (true) {
    ssize_t count = read(from, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return Fail(SystemError("read", source.string(), errno));
    if (count == 0) return Ok();
    for (ssize_t done = 0; done < count;) {
      ssize_t written = write(to, buffer.data() + done, static_cast<size_t>(count - done));
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return Fail(SystemError("write", destination.string(), errno));
      done += written;
    }
  }
}

std::filesystem::path Join(const std::filesystem::path& base,
                           const std::filesystem::path& relative) {
  return relative == "." ? base : base / relative;
}

struct TreeEntry {
  std::filesystem::path relative;  // "." for the tree's root
  bool isDirectory = false;
};

// Checks one entry of the planned tree copy against its destination, which must not be a link
// and must have the entry's kind when it already exists.
Status CheckDestination(const std::filesystem::path& destination, bool isDirectory) {
  Result<FileInfo> info = Lstat(destination);
  if (!info) return IsNotExist(info.error()) ? Ok() : Fail(info.error());
  std::string quoted = Quote(destination.string());
  if (info->kind == FileKind::kSymlink) {
    return Fail(fmt::format("asset destination {} is a symbolic link", quoted));
  }
  if (isDirectory && info->kind != FileKind::kDirectory) {
    return Fail(fmt::format("asset destination {} is not a folder", quoted));
  }
  if (!isDirectory && info->kind != FileKind::kRegular) {
    return Fail(fmt::format("asset destination {} is not a regular file", quoted));
  }
  return Ok();
}

class TreePlanner {
 public:
  TreePlanner(const std::filesystem::path& source, const std::filesystem::path& destination)
      : source_(source), destination_(destination) {}

  Result<std::vector<TreeEntry>> Plan() {
    Result<FileInfo> root = Lstat(source_);
    if (!root) return Fail(root.error());
    if (root->kind == FileKind::kRegular) {
      return Fail(fmt::format("asset folder {} is not a folder", Quote(source_.string())));
    }
    if (Status added = Add(".", root->kind); !added) return Fail(added.error());
    if (root->kind == FileKind::kDirectory) {
      if (Status walked = Walk("."); !walked) return Fail(walked.error());
    }
    return std::move(entries_);
  }

 private:
  Status Walk(const std::filesystem::path& relative) {
    Result<std::vector<AssetEntry>> children = listAssetFolder(Join(source_, relative));
    if (!children) return Fail(children.error());
    for (const AssetEntry& child : *children) {
      std::filesystem::path childRelative = Join(std::filesystem::path(), relative) / child.name;
      if (Status added = Add(childRelative, child.kind); !added) return added;
      if (child.kind == FileKind::kDirectory) {
        if (Status walked = Walk(childRelative); !walked) return walked;
      }
    }
    return Ok();
  }

  Status Add(const std::filesystem::path& relative, FileKind kind) {
    if (++count_ > kMaxTreeEntries) {
      return Fail(
          fmt::format("asset folder {} contains too many entries", Quote(source_.string())));
    }
    std::filesystem::path path = Join(source_, relative);
    if (kind == FileKind::kSymlink) {
      return Fail(fmt::format("asset entry {} is a symbolic link", Quote(path.string())));
    }
    if (kind != FileKind::kDirectory && kind != FileKind::kRegular) {
      return Fail(
          fmt::format("asset entry {} is not a regular file or folder", Quote(path.string())));
    }
    bool isDirectory = kind == FileKind::kDirectory;
    std::filesystem::path target = Join(destination_, relative);
    if (Status checked = CheckDestination(target, isDirectory); !checked) return checked;
    entries_.push_back({relative, isDirectory});
    return Ok();
  }

  std::filesystem::path source_;
  std::filesystem::path destination_;
  std::vector<TreeEntry> entries_;
  size_t count_ = 0;
};

}  // namespace

Status copyFileToPath(const std::filesystem::path& source,
                      const std::filesystem::path& destination) {
  struct stat sourceStat {};
  Result<UniqueFd> in = OpenRegularSource(source, sourceStat);
  if (!in) {
    return Fail(fmt::format("failed to open asset file {}", Quote(source.string())), in.error());
  }
  if (Status made = MakeDirs(destination.parent_path()); !made) {
    return Fail("failed to create asset folder", made.error());
  }
  // Truncating the destination would destroy a source that already is the destination.
  if (IsSameFile(sourceStat, destination)) return Ok();
  Result<UniqueFd> out = CreateDestination(destination);
  if (!out) {
    return Fail(fmt::format("failed to create asset file {}", Quote(destination.string())),
                out.error());
  }
  std::string failure = fmt::format("failed to copy asset file {}", Quote(source.string()));
  if (Status copied = CopyBytes(in->get(), out->get(), source, destination); !copied) {
    return Fail(failure, copied.error());
  }
  if (out->Close() != 0) return Fail(failure, SystemError("close", destination.string(), errno));
  return Ok();
}

Status copyAssetDirectoryTree(const std::filesystem::path& source,
                              const std::filesystem::path& destination) {
  Result<std::vector<TreeEntry>> plan = TreePlanner(source, destination).Plan();
  if (!plan) return Fail(plan.error());
  for (const TreeEntry& entry : *plan) {
    std::filesystem::path target = Join(destination, entry.relative);
    if (entry.isDirectory) {
      if (Status made = MakeDirs(target); !made) {
        return Fail(fmt::format("failed to create asset folder {}", Quote(target.string())),
                    made.error());
      }
    } else if (Status copied = copyFileToPath(Join(source, entry.relative), target); !copied) {
      return copied;
    }
  }
  return Ok();
}

}  // namespace brevault
