/*
 * Turns each template on the media into a TemplatePlan of numbered steps and problems, writing to
 * no disk. PlanDeployment runs PlanTemplate per template file. PlanTemplate first checks the task
 * sequence against the media's script ids and completed package ids. Only when that passes does it
 * list the disk and driver steps, the accounts, and one step per task through PlanScript or
 * PlanSoftware, which also check the named files on the data partition. PlanText then renders the
 * plans and the layout problems as one report.
 */
#include "plan.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/crypto.h"
#include "common/text.h"
#include "library/task_sequence_check.h"
#include "platform/file_digest.h"
#include "platform/file_system.h"

namespace brevault::deployer {

namespace fs = std::filesystem;

namespace {

const Script* FindScript(const Media& media, const std::string& id) {
  auto found = std::find_if(media.scripts.begin(), media.scripts.end(),
                            [&id](const Script& script) { return script.id == id; });
  return found == media.scripts.end() ? nullptr : &*found;
}

const DownloadedSoftwareRecord* FindDownload(const Media& media, const std::string& packageId) {
  auto found = std::find_if(
      media.downloads.begin(), media.downloads.end(), [&](const DownloadedSoftwareRecord& record) {
        // Only completed downloads match; a record for the package with any other status is
        // skipped.
        return record.packageId == packageId && record.status == kDownloadStatusCompleted;
      });
  return found == media.downloads.end() ? nullptr : &*found;
}

void PlanScript(const Media& media, const TemplateTask& task, TemplatePlan& plan) {
  const Script* script = FindScript(media, task.scriptId);
  for (const ScriptAsset& asset : script->assets) {
    // Each missing asset adds its own problem, yet the run step is still listed below, so the plan
    // shows both.
    if (!platform::Lstat(media.data / "Softwares" / asset.location)) {
      plan.problems.push_back(fmt::format("script {} ({}) needs Softwares/{}, which is missing",
                                          Quote(script->name), script->id, asset.location));
    }
  }
  // A script that installs software automatically is described by that, any other by its asset
  // count, e.g. "3 asset file(s)".
  std::string what = script->autoSoftwareInstall
                         ? "its software install"
                         : fmt::format("{} asset file(s)", script->assets.size());
  plan.steps.push_back(
      fmt::format("Run script {} ({}) with {}", Quote(script->name), script->id, what));
}

void PlanSoftware(const Media& media, const TemplateTask& task, TemplatePlan& plan) {
  const DownloadedSoftwareRecord* record = FindDownload(media, task.packageId);
  fs::path installer = media.data / "Softwares" / record->installerPath;
  // Hashing doubles as the existence check: any failure to hash is reported as a missing file.
  Result<Sha256Digest> digest = platform::Sha256File(installer);
  if (!digest) {
    plan.problems.push_back(fmt::format("software package {} needs Softwares/{}, which is missing",
                                        Quote(record->packageId), record->installerPath));
  } else if (HexLower(*digest) != ToLowerAscii(record->installerHash)) {
    plan.problems.push_back(
        fmt::format("software package {}: Softwares/{} does not match its recorded SHA-256",
                    Quote(record->packageId), record->installerPath));
  }
  plan.steps.push_back(fmt::format("Install {} {} from Softwares/{}", record->packageId,
                                   record->version, record->installerPath));
}

TemplatePlan PlanTemplate(const Media& media, const MediaTemplate& file) {
  // The file name fills both name fields so an unparsed template is still shown by its file; a
  // parsed one takes the template's name below.
  TemplatePlan plan{file.fileName, file.fileName, {}, {}};
  // A template that did not parse gets only its parse error and no steps.
  if (!file.parsed) {
    plan.problems.push_back(file.parsed.error().message());
    return plan;
  }
  const Template& record = *file.parsed;
  plan.name = record.name;
  // The shared task check reads ids through these callbacks: every script id on the media and the
  // completed package ids of the download records.
  TaskSequenceSources sources{
      [&media]() -> Result<IdSet> {
        IdSet ids;
        for (const Script& script : media.scripts) ids.insert(script.id);
        return ids;
      },
      [&media]() -> Result<IdSet> { return completedPackageIds(media.downloads); }};
  // Tasks are normalized once, and the same list is both checked and planned.
  std::vector<TemplateTask> tasks = normalizeTaskSequence(record.taskSequence);
  // A failed task check ends this plan with that problem and no steps.
  if (Status checked = checkTaskSequenceAgainst(tasks, sources); !checked) {
    plan.problems.push_back(checked.error().message());
    return plan;
  }
  plan.steps.push_back("Partition the target disk and apply BV/install.wim to it");
  // The driver step's wording depends only on whether PEDrivers exists on the data partition.
  if (platform::Lstat(media.data / "PEDrivers")) {
    plan.steps.push_back("Add the drivers of PEDrivers/ and Drivers/ to the installed system");
  } else {
    plan.steps.push_back("Add the drivers of Drivers/ to the installed system");
  }
  // A template without an accounts list plans no account steps; a user name of only spaces is a
  // problem and gets no step.
  for (const Account& account : record.accounts.value_or(std::vector<Account>{})) {
    if (TrimSpace(account.username).empty()) {
      plan.problems.push_back("an account has no user name");
      continue;
    }
    plan.steps.push_back(
        fmt::format("Create the {} account {}", account.accountType, Quote(account.username)));
  }
  for (const TemplateTask& task : tasks) {
    // Any task type other than "script" is planned as a software install.
    if (task.type == "script") {
      PlanScript(media, task, plan);
    } else {
      PlanSoftware(media, task, plan);
    }
  }
  if (record.autoDownloadDrivers) {
    plan.steps.push_back(
        "Download and cache the latest OEM driver pack when no matching drivers are on the USB");
  }
  return plan;
}

}  // namespace

// One plan per template file in the media's order, templates that failed to parse included.
std::vector<TemplatePlan> PlanDeployment(const Media& media) {
  std::vector<TemplatePlan> plans;
  for (const MediaTemplate& file : media.templates) plans.push_back(PlanTemplate(media, file));
  return plans;
}

std::string PlanText(const Media& media, const std::vector<std::string>& layoutProblems,
                     const std::vector<TemplatePlan>& plans) {
  std::string text = fmt::format("Deployment plan\nBoot partition: {}\nData partition: {}\n",
                                 media.boot.string(), media.data.string());
  for (const std::string& problem : layoutProblems) text += "Layout problem: " + problem + "\n";
  // With no templates the report says so but still ends with the closing note.
  if (plans.empty()) text += "No template on the media.\n";
  for (const TemplatePlan& plan : plans) {
    text += fmt::format("\nTemplate {} (templates/{})\n", Quote(plan.name), plan.fileName);
    for (const std::string& problem : plan.problems) text += "  Problem: " + problem + "\n";
    // Steps are numbered from 1 within each template.
    for (size_t i = 0; i < plan.steps.size(); ++i) {
      text += fmt::format("  {}. {}\n", i + 1, plan.steps[i]);
    }
  }
  text +=
      "\nNot run: these steps need Windows PE. This build of the engine runs on Linux; it checked "
      "the media and wrote this plan, and changed no disk.\n";
  return text;
}

}  // namespace brevault::deployer
