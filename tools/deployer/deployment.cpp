/*
 * Runs the WinPE deployment through one Deployment object whose members carry each step's result
 * to the next: media volumes, template, tasks, edition, answer file, disk, firmware and drive
 * letters. Deploy calls the steps in a fixed order and stops at the first failing Status. Only the
 * steps from Partition on write the chosen disk, so diskTouched_ tells Run which failure message
 * applies. Run logs the outcome, asks wpeutil to reboot on success, and waits for Enter when
 * something failed so the message stays on screen. RunDeployment returns Run's exit code.
 */
#include "deployment.h"

#include <fmt/format.h>

#include "common/crypto.h"
#include "common/dism_progress.h"
#include "common/text.h"
#include "console_menu.h"
#include "disk_choice.h"
#include "diskpart.h"
#include "diskpart_listing.h"
#include "dism_info.h"
#include "installed_system.h"
#include "media.h"
#include "platform/file_digest.h"
#include "platform/file_system.h"
#include "platform/tree_walk.h"
#include "platform/utf8_path.h"
#include "run_log.h"
#include "run_tasks.h"
#include "tool_run.h"
#include "unattend.h"

namespace brevault::deployer {

namespace fs = std::filesystem;

namespace {

// Shared by the three menu steps: readLine returning nothing means the input ended, and the run
// stops instead of picking a default.
const Error ErrNoAnswer("no answer was typed; the deployment stops here");

class Deployment {
 public:
  explicit Deployment(const EngineSystem& system) : system_(system), log_(system) {}

  // Maps Deploy's status to the exit code. A failed reboot still returns 0 because Windows is
  // already in place; any deployment failure returns 1.
  int Run() {
    Status done = Deploy();
    if (done) {
      log_.Line("Deployment finished. The PC restarts into Windows now.");
      if (Status rebooted = Reboot(); !rebooted) {
        log_.Line(rebooted.error().message());
        log_.Line("Restart the PC by hand; the deployment itself is complete.");
        WaitForEnter();
      }
      return 0;
    }
    log_.Line("Deployment failed: " + done.error().message());
    // disk_.number is only printed when diskTouched_ is set, which happens after ChooseDisk has
    // filled disk_.
    log_.Line(diskTouched_ ? fmt::format("Disk {} was changed and does not hold a working Windows; "
                                         "fix the cause and start the deployment again.",
                                         disk_.number)
                           : "No disk was changed.");
    // Names the log path only when RunLog reports a file.
    if (!log_.file().empty()) log_.Line("The log is at " + log_.file().string());
    WaitForEnter();
    return 1;
  }

 private:
  // The order matters because later steps read earlier members. ChooseTemplate sets template_ for
  // CheckTemplateFiles, ChooseEdition fills image_ for BuildAnswerFile (language) and ChooseDisk
  // (size), and ReadFirmware sets letters_ for Partition.
  Status Deploy() {
    log_.Line(fmt::format("Brevault deployment engine {}", BREVAULT_VERSION));
    if (Status found = FindMedia(); !found) return found;
    LoadPeDrivers();
    if (Status chosen = ChooseTemplate(); !chosen) return chosen;
    if (Status checked = CheckTemplateFiles(); !checked) return checked;
    if (Status chosen = ChooseEdition(); !chosen) return chosen;
    if (Status built = BuildAnswerFile(); !built) return built;
    if (Status chosen = ChooseDisk(); !chosen) return chosen;
    if (Status read = ReadFirmware(); !read) return read;
    // Everything above only read; from here on the chosen disk is written.
    diskTouched_ = true;
    if (Status parted = Partition(); !parted) return parted;
    if (Status applied = ApplyImage(); !applied) return applied;
    if (Status written = WriteInstalledSystemFiles(); !written) return written;
    if (Status booted = MakeBootable(); !booted) return booted;
    // template_ is non-null here because ChooseTemplate returned Ok.
    if (template_->autoDownloadDrivers) {
      log_.Line(
          "Automatic driver download is not done by this engine; the drivers of PEDrivers were "
          "added to the installed system.");
    }
    return Ok();
  }

  // Records every volume's letter in lettersInUse_ so ChooseTargetLetters can avoid them later. A
  // log file that cannot be opened only leaves logging on screen; it does not stop the run.
  Status FindMedia() {
    Result<std::vector<Volume>> volumes = system_.listVolumes();
    if (!volumes) return Fail("failed to list the drives", volumes.error());
    Result<MediaVolumes> media = FindMediaVolumes(*volumes, system_.startFolder);
    if (!media) return Fail(media.error());
    volumes_ = *media;
    for (const Volume& volume : *volumes) lettersInUse_.push_back(volume.letter);
    // The log goes to Logs on the stick's data partition, named from the current time.
    Status opened = log_.Open(volumes_.data.root / "Logs" / LogFileName("deployer", system_.now()));
    if (!opened) log_.Line("warning: " + opened.error().message() + "; logging on screen only");
    log_.Line(fmt::format("Started from {}; data partition {}", volumes_.boot.root.string(),
                          volumes_.data.root.string()));
    return Ok();
  }

  // relative is UTF-8 text; it is converted to a native path under the data partition's root.
  fs::path Data(std::string_view relative) const {
    return volumes_.data.root / platform::PathFromUtf8(relative);
  }

  // Storage and network controllers that WinPE lacks need their drivers before disks are listed.
  void LoadPeDrivers() {
    fs::path folder = Data("PEDrivers");
    // When the PEDrivers folder is absent, the step does nothing.
    if (!platform::Lstat(folder)) return;
    std::vector<fs::path> infs;
    platform::TreeWalker walker({});
    // Collects every regular .inf file in the tree. A failed walk is only a warning, and the .inf
    // files found before the failure are still loaded.
    Status walked = walker.Walk(folder, "", [&](const platform::WalkEntry& entry) -> Status {
      if (entry.kind == platform::FileKind::kRegular && EndsWithIgnoreCase(entry.name, ".inf")) {
        infs.push_back(entry.path);
      }
      return Ok();
    });
    if (!walked) log_.Line("warning: failed to list PEDrivers: " + walked.error().message());
    for (const fs::path& inf : infs) {
      Result<platform::RunResult> loaded =
          RunTool(system_, log_, "load driver " + inf.filename().string(),
                  {.command = {.program = "drvload.exe", .args = {inf.string()}}});
      // A driver WinPE cannot load is not fatal: the disk it serves may not be in this PC.
      log_.Line(loaded ? "Loaded driver " + inf.filename().string()
                       : "warning: " + loaded.error().message());
    }
  }

  // Unreadable template files are logged as warnings, and only the usable ones reach the menu. The
  // run fails when no template is usable or the chosen one lacks an Administrator account.
  Status ChooseTemplate() {
    Result<Media> media = ReadMedia(volumes_.boot.root, volumes_.data.root);
    if (!media) return Fail(media.error());
    media_ = std::move(*media);
    for (const MediaTemplate& file : media_.templates) {
      if (!file.parsed) {
        log_.Line(fmt::format("warning: template file {} is unreadable: {}", file.fileName,
                              file.parsed.error().message()));
      }
    }
    std::vector<const MediaTemplate*> usable = UsableTemplates(media_);
    if (usable.empty()) return Fail("no deployment template was found in templates on the stick");
    std::vector<std::string> names;
    for (const MediaTemplate* file : usable) names.push_back(file->parsed->name);
    std::optional<size_t> chosen = ChooseFromMenu(system_, "Deployment templates:", names);
    if (!chosen) return Fail(ErrNoAnswer);
    // template_ points into media_.templates, so media_ must stay unchanged for as long as
    // template_ is used.
    template_ = &*usable[*chosen]->parsed;
    log_.Line(fmt::format("Template: {}", Quote(template_->name)));
    if (!HasAdministratorAccount(*template_)) {
      return Fail(fmt::format(
          "template {} has no Administrator account; the installed Windows would have no one "
          "to sign in as an administrator",
          Quote(template_->name)));
    }
    return Ok();
  }

  // Installers must be there and unchanged before a disk is wiped for them.
  Status CheckTemplateFiles() {
    // Any ordering error, such as a missing script or download, is prefixed with the template's
    // name.
    Result<std::vector<RunTask>> tasks =
        OrderRunTasks(*template_, media_.scripts, media_.downloads);
    if (!tasks) return Fail(fmt::format("template {}", Quote(template_->name)), tasks.error());
    tasks_ = std::move(*tasks);
    files_ = FilesToCopy(tasks_, media_.scripts);
    if (Status present = CheckRunFiles(tasks_, files_, Data("Softwares")); !present) {
      return Fail(fmt::format("template {}", Quote(template_->name)), present.error());
    }
    // Only software tasks that carry a recorded SHA-256 are hashed. The hex digest is compared
    // without regard to case, so an upper-case recorded value still matches.
    for (const RunTask& task : tasks_) {
      if (task.kind != "software" || task.sha256.empty()) continue;
      log_.Progress("Checking " + task.label + "...");
      // Drops the first path segment: "a/b/setup.exe" becomes "b/setup.exe". With no '/', find
      // returns npos, npos + 1 wraps to 0, and the whole string is kept.
      std::string relative = task.installer.substr(task.installer.find('/') + 1);
      Result<Sha256Digest> digest =
          platform::Sha256File(Data("Softwares") / platform::PathFromUtf8(relative));
      if (!digest) return Fail("failed to check the installer of " + task.label, digest.error());
      if (!EqualsIgnoreCase(HexLower(*digest), task.sha256)) {
        return Fail(fmt::format(
            "the installer of {} (Softwares/{}) does not match its recorded SHA-256; download it "
            "again in Brevault and flash the stick again",
            task.label, relative));
      }
    }
    log_.Line(fmt::format("{} task(s) to run after Windows starts", tasks_.size()));
    return Ok();
  }

  fs::path Wim() const { return Data("BV") / "install.wim"; }

  // Runs dism twice: once without an index to list every image for the menu, then with the chosen
  // index for its details.
  Status ChooseEdition() {
    Result<platform::RunResult> listed =
        RunTool(system_, log_, "read the editions of BV\\install.wim",
                {.command = {.program = "dism.exe", .args = GetWimInfoArgs(Wim(), std::nullopt)}});
    if (!listed) return Fail(listed.error());
    Result<std::vector<WimImage>> images = ParseWimInfo(listed->out);
    if (!images) return Fail("failed to read the editions of BV\\install.wim", images.error());
    std::vector<std::string> names;
    for (const WimImage& image : *images) names.push_back(image.name);
    std::optional<size_t> chosen =
        ChooseFromMenu(system_, "Windows editions in this image:", names);
    if (!chosen) return Fail(ErrNoAnswer);
    imageIndex_ = (*images)[*chosen].index;
    Result<platform::RunResult> detail =
        RunTool(system_, log_, "read the chosen edition",
                {.command = {.program = "dism.exe", .args = GetWimInfoArgs(Wim(), imageIndex_)}});
    if (!detail) return Fail(detail.error());
    Result<WimImageDetail> image = ParseWimImageDetail(detail->out);
    if (!image) return Fail("failed to read the chosen edition", image.error());
    image_ = *image;
    // When the detail output gives no size, the size from the listing is used, so the disk-size
    // check in ChooseDisk still has a figure.
    if (image_.sizeBytes == 0) image_.sizeBytes = (*images)[*chosen].sizeBytes;
    log_.Line(fmt::format("Edition: {} (index {})",
                          image_.name.empty() ? names[*chosen] : image_.name, imageIndex_));
    return Ok();
  }

  // Templates without accounts produce an answer file with an empty account list. The language
  // comes from the chosen edition, so this step must follow ChooseEdition.
  Status BuildAnswerFile() {
    Result<std::string> xml = BuildUnattendXml(template_->accounts.value_or(std::vector<Account>{}),
                                               {.language = image_.defaultLanguage});
    if (!xml) return Fail(fmt::format("template {}", Quote(template_->name)), xml.error());
    unattend_ = std::move(*xml);
    return Ok();
  }

  // Runs `script` through diskpart (its text goes to the log); the output on success.
  Result<std::string> RunDiskpart(std::string_view step, std::string_view fileName,
                                  const std::string& script) {
    // Every diskpart call writes into the same scratch folder, so each caller passes its own
    // fileName to keep the scripts apart.
    Result<fs::path> scratch = ScratchFolder();
    if (!scratch) return Fail(scratch.error());
    fs::path file = *scratch / fileName;
    if (Status written = platform::WriteFile(file, script); !written) {
      return Fail(fmt::format("failed to {}", step), written.error());
    }
    log_.Detail("diskpart script:\r\n" + script);
    Result<platform::RunResult> ran =
        RunTool(system_, log_, step,
                {.command = {.program = "diskpart.exe", .args = {"/s", file.string()}}});
    if (!ran) return Fail(ran.error());
    return ran->out;
  }

  // Makes two diskpart passes: the first lists the disks to get their numbers, the second reads
  // the details of exactly those numbers. MergeDiskListing joins the two results.
  Result<std::vector<Disk>> ListDisks() {
    Result<std::string> listed = RunDiskpart("list the disks", "list-disks.txt", ListDisksScript());
    if (!listed) return Fail(listed.error());
    Result<std::vector<ListedDisk>> disks = ParseListDisk(*listed);
    if (!disks) return Fail("failed to list the disks", disks.error());
    std::vector<int> numbers;
    for (const ListedDisk& disk : *disks) numbers.push_back(disk.number);
    Result<std::string> detailed =
        RunDiskpart("read the disks' details", "detail-disks.txt", DetailDisksScript(numbers));
    if (!detailed) return Fail(detailed.error());
    Result<std::vector<DiskDetail>> details = ParseDiskDetails(*detailed);
    if (!details) return Fail("failed to read the disks' details", details.error());
    return MergeDiskListing(*disks, *details);
  }

  Status ChooseDisk() {
    Result<std::vector<Disk>> disks = ListDisks();
    if (!disks) return Fail(disks.error());
    // Passing the stick's boot and data letters lets TargetCandidates leave out the stick's own
    // disk. Each skipped disk is logged as detail.
    Candidates candidates = TargetCandidates(*disks, {volumes_.boot.letter, volumes_.data.letter});
    for (const std::string& skipped : candidates.skipped) log_.Detail("skipped " + skipped);
    if (candidates.disks.empty()) {
      return Fail(
          "no fixed disk to deploy to was found (the stick and removable disks are never used); "
          "if the PC has one, WinPE may need its storage driver in PEDrivers");
    }
    uint64_t required = RequiredDiskBytes(image_.sizeBytes);
    std::vector<std::string> lines;
    for (const Disk& disk : candidates.disks) lines.push_back(DescribeDisk(disk));
    std::optional<size_t> chosen = ChooseFromMenu(system_, "Disks Windows can go to:", lines);
    if (!chosen) return Fail(ErrNoAnswer);
    disk_ = candidates.disks[*chosen];
    log_.Line("Target: " + DescribeDisk(disk_));
    // The size check comes after the choice, so a disk that is too small ends the run instead of
    // bringing the menu back.
    if (Status fits = CheckDiskFits(disk_, required); !fits) return fits;
    // ConfirmationFor decides from all candidates whether the number must be typed again. A
    // mismatch or the end of input fails the run before anything is written.
    if (ConfirmationFor(candidates.disks, disk_) == DiskConfirmation::kRetypeNumber) {
      std::string number = std::to_string(disk_.number);
      bool confirmed = ConfirmByTyping(
          system_,
          fmt::format("Everything on disk {} will be erased. Type the disk number ({}) again and "
                      "press Enter to go on:",
                      disk_.number, number),
          number);
      if (!confirmed) return Fail(fmt::format("disk {} was not confirmed", disk_.number));
    }
    return Ok();
  }

  // Last read-only step. Besides the firmware type, it picks target drive letters that none of the
  // volumes listed in FindMedia already uses.
  Status ReadFirmware() {
    Result<Firmware> firmware = system_.readFirmware();
    if (!firmware) return Fail("failed to tell the PC's firmware", firmware.error());
    firmware_ = *firmware;
    Result<TargetLetters> letters = ChooseTargetLetters(lettersInUse_);
    if (!letters) return Fail(letters.error());
    letters_ = *letters;
    log_.Line(fmt::format("Firmware: {}", FirmwareName(firmware_)));
    return Ok();
  }

  Status Partition() {
    log_.Line(fmt::format("Partitioning disk {} for {}...", disk_.number, FirmwareName(firmware_)));
    Result<std::string> parted =
        RunDiskpart(fmt::format("partition disk {}", disk_.number), "partition.txt",
                    PartitionScript(disk_.number, firmware_, letters_));
    if (!parted) return Fail(parted.error());
    // A diskpart exit alone is not trusted; the Windows letter's root must exist afterwards, or
    // later steps would write to a missing drive.
    if (!platform::Lstat(WindowsRoot())) {
      return Fail(fmt::format("diskpart ended, but drive {}: did not appear", letters_.windows));
    }
    return Ok();
  }

  fs::path WindowsRoot() const { return system_.letterRoot(letters_.windows); }

  Status ApplyImage() {
    log_.Line("Applying Windows...");
    // Progress is logged only when the percentage rises: the sequence 10, 10, 9, 11 shows 10 and
    // then 11. Non-blank lines that are not progress go to the detail log.
    int shown = -1;
    platform::RunOptions apply{
        .command = {.program = "dism.exe",
                    .args = ApplyImageArgs(Wim(), imageIndex_, WindowsRoot())},
        .onStdoutLine = [&](std::string_view line) {
          std::optional<int> percent = ParseDismProgressPercent(line);
          if (percent && *percent > shown) {
            shown = *percent;
            log_.Progress(fmt::format("Applying Windows: {}%", shown));
          } else if (!percent && !TrimSpace(line).empty()) {
            log_.Detail("  dism: " + std::string(line));
          }
          return Ok();
        }};
    if (Result<platform::RunResult> applied = RunTool(system_, log_, "apply the image", apply);
        !applied) {
      return Fail(applied.error());
    }
    log_.Line("Windows applied.");
    // The same PEDrivers folder that was loaded into WinPE is added to the applied Windows.
    if (platform::Lstat(Data("PEDrivers"))) {
      Result<platform::RunResult> added =
          RunTool(system_, log_, "add the drivers of PEDrivers to Windows",
                  {.command = {.program = "dism.exe",
                               .args = AddDriverArgs(WindowsRoot(), Data("PEDrivers"))}});
      if (!added) return Fail(added.error());
      log_.Line("Drivers of PEDrivers added.");
    }
    return Ok();
  }

  // Writes, in order: the answer file with mode 0600, the software files, the scripts, this
  // engine's own file, the task list and SetupComplete.cmd. Any failure stops at that point.
  Status WriteInstalledSystemFiles() {
    fs::path windows = WindowsRoot();
    fs::path answer = UnattendPath(windows);
    if (Status made = platform::MakeDirs(answer.parent_path()); !made) {
      return Fail("failed to write the answer file", made.error());
    }
    if (Status written = platform::WriteFile(answer, unattend_, 0600); !written) {
      return Fail("failed to write the answer file", written.error());
    }
    log_.Line(fmt::format("Answer file written with {} account(s)",
                          template_->accounts.value_or(std::vector<Account>{}).size()));
    fs::path run = windows / kRunFolderName;
    for (const std::string& file : files_) {
      if (Status copied = CopyInto(Data("Softwares") / platform::PathFromUtf8(file),
                                   run / "Software" / platform::PathFromUtf8(file));
          !copied) {
        return copied;
      }
    }
    for (const RunTask& task : tasks_) {
      if (task.script.empty()) continue;
      // When the script id is not in media_.scripts, the file gets only the byte-order mark.
      const Script* script = FindScript(task.scriptId);
      // PowerShell 5 reads a file without a byte-order mark in the legacy code page.
      std::string text = "\xEF\xBB\xBF" + (script ? script->scriptContent : std::string());
      fs::path file = run / platform::PathFromUtf8(task.script);
      if (Status made = platform::MakeDirs(file.parent_path()); !made) {
        return Fail("failed to copy the script " + task.scriptName, made.error());
      }
      if (Status written = platform::WriteFile(file, text); !written) {
        return Fail("failed to copy the script " + task.scriptName, written.error());
      }
    }
    // The running engine's file goes into the run folder as deployer.exe, next to the task list.
    if (Status copied = CopyInto(system_.enginePath, run / "deployer.exe"); !copied) return copied;
    Status listed =
        platform::WriteFile(run / kRunListName, SerializeRunTasks(template_->name, tasks_));
    if (!listed) return Fail("failed to write the task list", listed.error());
    fs::path setupComplete = SetupCompletePath(windows);
    if (Status made = platform::MakeDirs(setupComplete.parent_path()); !made) {
      return Fail("failed to write SetupComplete.cmd", made.error());
    }
    if (Status written = platform::WriteFile(setupComplete, SetupCompleteScript()); !written) {
      return Fail("failed to write SetupComplete.cmd", written.error());
    }
    log_.Line(fmt::format("Copied {} file(s) for the task sequence", files_.size()));
    return Ok();
  }

  // bcdboot gets the Windows folder, the system partition letter after /s, and the firmware name
  // after /f.
  Status MakeBootable() {
    std::string windows = (WindowsRoot() / "Windows").string();
    std::string system = fmt::format("{}:", letters_.system);
    Result<platform::RunResult> made = RunTool(
        system_, log_, "write the boot files",
        {.command = {.program = "bcdboot.exe",
                     .args = {windows, "/s", system, "/f", std::string(FirmwareName(firmware_))}}});
    if (!made) return Fail(made.error());
    log_.Line("Boot files written.");
    return Ok();
  }

  // Creates the destination folders first, then copies without following links; either failure
  // names the source.
  Status CopyInto(const fs::path& from, const fs::path& to) {
    if (Status made = platform::MakeDirs(to.parent_path()); !made) {
      return Fail("failed to copy " + from.string(), made.error());
    }
    auto copied = platform::CopyFileNoFollow(from, to);
    if (!copied) return Fail("failed to copy " + from.string(), copied.error().error);
    return Ok();
  }

  // Linear search by id; returns nullptr when no script matches.
  const Script* FindScript(const std::string& id) const {
    for (const Script& script : media_.scripts) {
      if (script.id == id) return &script;
    }
    return nullptr;
  }

  // Creates the scratch folder once, on first use, and hands it to cleanup_. Later calls return
  // the same path.
  Result<fs::path> ScratchFolder() {
    if (!scratch_.empty()) return scratch_;
    Result<fs::path> made = platform::MakeTempDir("", "brevault-");
    if (!made) return Fail("failed to create a scratch folder", made.error());
    scratch_ = *made;
    cleanup_.Reset(scratch_);
    return scratch_;
  }

  Status Reboot() {
    Result<platform::RunResult> rebooted =
        RunTool(system_, log_, "restart the PC",
                {.command = {.program = "wpeutil.exe", .args = {"reboot"}}});
    if (!rebooted) return Fail(rebooted.error());
    return Ok();
  }

  // The typed text is ignored; the end of input closes just the same.
  void WaitForEnter() {
    system_.print("Press Enter to close this window.");
    (void)system_.readLine();
  }

  const EngineSystem& system_;
  RunLog log_;
  MediaVolumes volumes_;
  std::vector<char> lettersInUse_;
  Media media_;
  // Null until ChooseTemplate succeeds; afterwards it points into media_.templates.
  const Template* template_ = nullptr;
  std::vector<RunTask> tasks_;
  std::vector<std::string> files_;
  // Replaced by the chosen image's index in ChooseEdition.
  int imageIndex_ = 1;
  WimImageDetail image_;
  std::string unattend_;
  Disk disk_;
  Firmware firmware_ = Firmware::kUefi;
  TargetLetters letters_{};
  // Set just before Partition; it decides which failure message Run prints.
  bool diskTouched_ = false;
  fs::path scratch_;
  platform::ScopedTreeRemoval cleanup_;
};

}  // namespace

// Each call builds a fresh Deployment, so no state carries over between runs.
int RunDeployment(const EngineSystem& system) { return Deployment(system).Run(); }

}  // namespace brevault::deployer
