/*
 * Lists what a flash should have put on each partition by walking the local sources the flash
 * copies from. The boot partition gets fixed boot files plus the trees under the ISO's boot and
 * efi folders. The data partition gets the install image, the Softwares and driver trees, and each
 * template's media form as text. One walker serves every walk of a plan, and the first failure
 * ends planning.
 */
#include "usb/verify_plan.h"

#include <fmt/format.h>

#include "image/iso_workspace.h"
#include "library/templates_media.h"
#include "platform/tree_walk.h"

namespace brevault::usb {

namespace {

namespace fs = std::filesystem;

// Every regular file below `root`, placed below `base` on the partition.
Status AddTree(platform::TreeWalker& walker, const fs::path& root, std::string_view base,
               PartitionPlan& plan) {
  // Only regular files are planned; folders and other kinds are skipped, and a later entry for the
  // same path replaces an earlier one.
  return walker.Walk(root, base, [&plan](const platform::WalkEntry& entry) -> Status {
    if (entry.kind == platform::FileKind::kRegular) {
      plan.files[entry.relativePath] = ExpectedFile{entry.path, {}};
    }
    return Ok();
  });
}

Status PlanBoot(platform::TreeWalker& walker, const fs::path& isoDir, const fs::path& deployer,
                PartitionPlan& boot) {
  boot.label = "Brevault";
  boot.foreignFolders = {"System Volume Information"};
  boot.files["sources/boot.wim"] = {SourcesDir(isoDir) / "boot.wim", {}};
  boot.files["bootmgr"] = {isoDir / "bootmgr", {}};
  boot.files["deployer.exe"] = {deployer, {}};
  if (Status walked = AddTree(walker, isoDir / "boot", "boot", boot); !walked) return walked;
  return AddTree(walker, isoDir / "efi", "efi", boot);
}

Status PlanData(platform::TreeWalker& walker, const FlashPayload& payload, PartitionPlan& data) {
  data.label = "Brevault Extra";
  data.foreignFolders = {"Logs", "Drivers", "System Volume Information"};
  // Softwares is created empty without a local folder, PEDrivers copied even when empty.
  data.folders = {"Drivers", "Logs", "Softwares"};
  if (payload.driversPresent) data.folders.push_back("PEDrivers");
  data.files["BV/install.wim"] = {InstallWimPath(payload.isoDir), {}};
  // Softwares is walked only when its local folder can be stat'ed; otherwise only the empty folder
  // is expected.
  if (Result<platform::FileInfo> software = platform::Lstat(payload.softwareFolder); software) {
    if (Status walked = AddTree(walker, payload.softwareFolder, "Softwares", data); !walked) {
      return walked;
    }
  }
  if (payload.driversPresent) {
    if (Status walked = AddTree(walker, payload.driverFolder, "PEDrivers", data); !walked) {
      return walked;
    }
  }
  for (const FlashTemplateSource& source : payload.templateSources) {
    // A template has no source file: its expected bytes are the media form text, and a template
    // that cannot be rendered ends the plan.
    Result<std::string> text = templateMediaForm(source.path);
    if (!text)
      return Fail(fmt::format("failed to read template {}", Quote(source.name)), text.error());
    data.files["templates/" + source.name + ".json"] = {{}, std::move(*text)};
  }
  return Ok();
}

}  // namespace

Result<VerifyPlan> planVerification(const FlashPayload& payload, const fs::path& deployer) {
  platform::TreeWalker walker({.maxEntries = kMaxVerifiedEntries});
  VerifyPlan plan;
  // The boot partition is planned before data, and no partial plan is returned on failure.
  if (Status planned = PlanBoot(walker, payload.isoDir, deployer, plan.boot); !planned) {
    return Fail(planned.error());
  }
  if (Status planned = PlanData(walker, payload, plan.data); !planned) return Fail(planned.error());
  return plan;
}

}  // namespace brevault::usb
