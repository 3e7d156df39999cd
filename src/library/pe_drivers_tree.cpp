#include <mutex>

#include <fmt/format.h>

#include "app/app.h"
#include "common/fs.h"
#include "library/pe_drivers.h"

namespace brevault {

namespace {

Status DescribeFolder(const fs::path& folder, const std::string& relativeBase, size_t& counter,
                      std::vector<PEDriverNode>& out) {
  auto entries = readPEDriverDirEntries(folder);
  if (!entries) {
    return Fail(fmt::format("failed to read the WinPE drivers folder {}", Quote(folder.string())),
                entries.error());
  }
  sortPEDriverEntries(*entries);
  out.reserve(entries->size());
  for (const PEDriverDirEntry& entry : *entries) {
    fs::path path = folder / entry.name;
    Result<FileInfo> info = Lstat(path);
    if (!info) {
      return Fail(fmt::format("failed to read the WinPE driver entry {}", Quote(path.string())),
                  info.error());
    }
    if (info->kind == FileKind::kSymlink) {
      return Fail(fmt::format("WinPE driver entry {} is a symbolic link", Quote(path.string())));
    }
    if (++counter > kMaxPEDriverEntries) {
      return Fail("the WinPE drivers folder contains too many entries");
    }
    PEDriverNode node{entry.name,
                      info->kind == FileKind::kDirectory,
                      relativeBase.empty() ? entry.name : relativeBase + "/" + entry.name,
                      {}};
    if (node.isDirectory) {
      if (Status described = DescribeFolder(path, node.relativePath, counter, node.children);
          !described) {
        return described;
      }
    }
    out.push_back(std::move(node));
  }
  return Ok();
}

}  // namespace

Result<std::vector<PEDriverNode>> GetPEDriverTree(App& app) {
  std::lock_guard lock(app.peDriversMu);
  fs::path library = peDriversDirectory();
  auto state = inspectPEDriversDirectory(library);
  if (!state) return Fail(state.error());
  std::vector<PEDriverNode> nodes;
  if (!state->exists) return nodes;
  size_t counter = 0;
  if (Status described = DescribeFolder(library, "", counter, nodes); !described) {
    return Fail(described.error());
  }
  return nodes;
}

}  // namespace brevault
