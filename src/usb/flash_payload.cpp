/*
 * Gathers and checks everything a flash will copy, and measures how much each partition will
 * receive, all before the disk is touched. checkFlashPayload drives it: the two local folders go
 * through checkLocalFolder, each template through checkTemplateSource and the prepared image
 * through CheckWorkspace. MeasureLoad then sums bytes, entries and the largest file per partition
 * into payload.load through AddTree, AddFileAt and AddFile. Any failure returns at once with its
 * message; a payload comes back only when every check passed.
 */
#include "usb/flash_payload.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "app/data_layout.h"
#include "common/path_rules.h"
#include "common/text.h"
#include "image/iso_workspace.h"
#include "library/templates_store.h"
#include "platform/file_system.h"
#include "usb/copy_engine.h"

namespace brevault::usb {

namespace {

using platform::FileKind;

// The prepared image the flash copies from; refused before any write when a part is missing.
Status CheckWorkspace(const std::filesystem::path& isoDir) {
  // Each required entry of the prepared image, with the kind it must have.
  struct Part {
    const char* path;
    FileKind kind;
  };
  for (const Part& part :
       {Part{"sources/install.wim", FileKind::kRegular},
        Part{"sources/boot.wim", FileKind::kRegular}, Part{"bootmgr", FileKind::kRegular},
        Part{"boot", FileKind::kDirectory}, Part{"efi", FileKind::kDirectory}}) {
    Result<platform::FileInfo> info = platform::Lstat(isoDir / part.path);
    // A link in place of a part has kind kSymlink, not the expected one, so it is reported as
    // missing too; an entry that cannot be inspected gets the same message.
    if (!info || info->kind != part.kind) {
      return Fail(fmt::format(
          "the prepared Windows image is incomplete: {} is missing; import and extract the ISO "
          "in Setup first",
          part.path));
    }
  }
  return Ok();
}

// Files of 3, 700 and 5 bytes, for example, give bytes 708, files 3 and largestFile 700.
void AddFile(PartitionLoad& load, int64_t size) {
  load.bytes += size;
  load.files += 1;
  load.largestFile = std::max(load.largestFile, size);
}

// A tree that will be copied must hold nothing the copy refuses (a link above all), so the
// refusal comes before the disk is wiped.
Status AddTree(PartitionLoad& load, const std::filesystem::path& source) {
  // The plan's refusal, such as a link inside the tree, is returned unchanged; both the large and
  // the small file lists count toward the load.
  Result<DirectoryCopyPlan> plan = planDirectoryCopy(source, "/");
  if (!plan) return Fail(plan.error());
  for (const auto* files : {&plan->largeFiles, &plan->smallFiles}) {
    for (const DirectoryCopyFile& file : *files) AddFile(load, file.sizeBytes);
  }
  // Folders take an entry and a cluster each as well.
  load.files += static_cast<int64_t>(plan->directories.size());
  return Ok();
}

// A file that cannot be inspected fails here, before the wipe, rather than during its copy.
Status AddFileAt(PartitionLoad& load, const std::filesystem::path& file) {
  Result<platform::FileInfo> info = platform::Lstat(file);
  if (!info) return Fail(fmt::format("failed to inspect {}", file.string()), info.error());
  AddFile(load, static_cast<int64_t>(info->size));
  return Ok();
}

}  // namespace

// Three outcomes: false when the path does not exist, true for a real directory, and a failure for
// a link, a non-directory or any other inspection error. The link test comes first, so a link to a
// directory gets its own message.
Result<bool> checkLocalFolder(const std::filesystem::path& folder, std::string_view name) {
  Result<platform::FileInfo> info = platform::Lstat(folder);
  if (!info) {
    if (IsNotExist(info.error())) return false;
    return Fail(fmt::format("failed to inspect local {} directory", name), info.error());
  }
  if (info->kind == FileKind::kSymlink) {
    return Fail(
        fmt::format("local {} directory {} is a symbolic link", name, Quote(folder.string())));
  }
  if (info->kind != FileKind::kDirectory) {
    return Fail(fmt::format("local {} path {} is not a directory", name, Quote(folder.string())));
  }
  return true;
}

// The name checks come before the path join, so only a name IsPlainLocalName accepts forms
// templatesDirectory()/<name>.json; the file must then be a regular file that reads and parses.
Result<FlashTemplateSource> checkTemplateSource(const std::string& name) {
  if (TrimSpace(name).empty()) return Fail("deployment template name cannot be empty");
  if (!IsPlainLocalName(name)) {
    return Fail(fmt::format("deployment template name {} is invalid", Quote(name)));
  }
  // Win11, for example, becomes Win11.json in the templates directory.
  std::filesystem::path path = templatesDirectory() / (name + ".json");
  Result<platform::FileInfo> info = platform::Lstat(path);
  if (!info) {
    if (IsNotExist(info.error())) {
      return Fail(fmt::format("deployment template {} does not exist", Quote(name)));
    }
    return Fail(fmt::format("failed to inspect deployment template {}", Quote(name)), info.error());
  }
  if (info->kind == FileKind::kSymlink) {
    return Fail(fmt::format("deployment template {} is a symbolic link", Quote(name)));
  }
  if (info->kind != FileKind::kRegular) {
    return Fail(fmt::format("deployment template {} is not a regular file", Quote(name)));
  }
  std::string readContext = fmt::format("failed to read deployment template {}", Quote(name));
  std::string parseContext = fmt::format("failed to parse deployment template {}", Quote(name));
  // Parsed only to refuse a broken file now; the parsed template is dropped and only the name and
  // path are kept.
  if (auto parsed = readTemplateFile(path, readContext, parseContext); !parsed) {
    return Fail(parsed.error());
  }
  return FlashTemplateSource{name, path};
}

namespace {

// The boot partition gets the boot and efi trees, boot.wim and bootmgr; the data partition gets
// Softwares and PEDrivers when present, each template file and install.wim.
Status MeasureLoad(FlashPayload& payload, bool softwarePresent) {
  PartitionLoad& boot = payload.load.boot;
  PartitionLoad& data = payload.load.data;
  for (const char* tree : {"boot", "efi"}) {
    if (Status added = AddTree(boot, payload.isoDir / tree); !added) return added;
  }
  // deployer.exe (a few MB, from the tool set) is left to the boot partition's fixed margin:
  // locating it would unpack the tool set before the wipe.
  for (const std::filesystem::path& file :
       {BootWimPath(payload.isoDir), payload.isoDir / "bootmgr"}) {
    if (Status added = AddFileAt(boot, file); !added) return added;
  }
  if (softwarePresent) {
    if (Status added = AddTree(data, payload.softwareFolder); !added) return added;
  }
  if (payload.driversPresent) {
    if (Status added = AddTree(data, payload.driverFolder); !added) return added;
  }
  for (const FlashTemplateSource& source : payload.templateSources) {
    if (Status added = AddFileAt(data, source.path); !added) return added;
  }
  return AddFileAt(data, InstallWimPath(payload.isoDir));
}

}  // namespace

Result<FlashPayload> checkFlashPayload(const std::vector<std::string>& templateNames) {
  if (templateNames.empty()) return Fail("at least one deployment template must be selected");
  FlashPayload payload;
  payload.softwareFolder = DataRoot() / "Softwares";
  payload.driverFolder = DataRoot() / "PEDrivers";
  // Softwares presence is only passed on to MeasureLoad, while PEDrivers presence is kept in the
  // payload.
  Result<bool> software = checkLocalFolder(payload.softwareFolder, "Softwares");
  if (!software) return Fail(software.error());
  Result<bool> drivers = checkLocalFolder(payload.driverFolder, "PEDrivers");
  if (!drivers) return Fail(drivers.error());
  payload.driversPresent = *drivers;

  std::set<std::string> seen;
  for (const std::string& name : templateNames) {
    // Duplicates are compared in ASCII lower case, so Win11 and win11 count as one template; the
    // second is refused under its own spelling before its file is checked.
    if (!seen.insert(ToLowerAscii(name)).second) {
      return Fail(fmt::format("deployment template {} was selected more than once", Quote(name)));
    }
    Result<FlashTemplateSource> source = checkTemplateSource(name);
    if (!source) return Fail(source.error());
    payload.templateSources.push_back(std::move(*source));
  }

  // The image directory is located only after every template has passed.
  Result<std::filesystem::path> isoDir = IsoDirectory();
  if (!isoDir) return Fail("failed to locate iso directory", isoDir.error());
  payload.isoDir = *isoDir;
  if (Status prepared = CheckWorkspace(payload.isoDir); !prepared) return Fail(prepared.error());

  if (Status measured = MeasureLoad(payload, *software); !measured) return Fail(measured.error());
  return payload;
}

}  // namespace brevault::usb
