// usb: listing, flashing and verifying sticks.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>

#include "cli/command.h"
#include "cli/confirm_erase.h"
#include "cli/drive_text.h"

namespace brevault::cli {

namespace {

// Only Verify calls this method; a flash gets its read-back from the same FlashUSB call and reads
// the outcome through GetFlashStatus instead.
constexpr const char* kVerifyMethod = "VerifyUSB";

// Each byte goes through unsigned char so bytes above 127 never reach std::tolower as negative
// values; drive ids are compared in lower case on both sides.
std::string Lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The listed record of the drive `wanted` names: its disk number as `usb list` shows it, or
// its id ("physicaldrive3"). A drive that is not listed is never touched.
CommandResult FindDrive(const ServiceCaller& service, const std::string& wanted) {
  // An argument made only of digits is a disk number; anything else, or an empty argument, is
  // taken as an id.
  bool digits = !wanted.empty() &&
                std::ranges::all_of(wanted, [](unsigned char c) { return std::isdigit(c) != 0; });
  std::string id = Lower(wanted);
  if (digits) {
    // Leading zeros are dropped but one digit always stays: "003" gives index 2 and
    // "physicaldrive3", while "000" gives npos, which is clamped to size - 1 = 2, so it becomes
    // "physicaldrive0".
    size_t first = std::min(wanted.find_first_not_of('0'), wanted.size() - 1);
    id = "physicaldrive" + wanted.substr(first);
  }
  // The list is asked for on every lookup, and a failed call is passed back unchanged.
  CommandResult drives = service.Call("ListUsbDrives", Json::array());
  if (!drives) return drives;
  for (const Json& drive : *drives) {
    // The listed record itself is returned, and ConfirmErase, FlashUSB and VerifyUSB are all given
    // that record.
    if (Lower(drive.value("id", std::string())) == id) return drive;
  }
  // kExitRefused, because nothing has been changed when the drive is not found.
  return CommandFailed(
      kExitRefused,
      fmt::format("no listed USB drive has disk number {}: see `brevault usb list`", wanted));
}

std::string MismatchText(const Json& mismatch) {
  return fmt::format("{} ({})", mismatch.value("path", std::string()),
                     mismatch.value("kind", std::string()));
}

// A verification that found differences fails, naming them.
CommandResult VerifiedOrDiffers(const Json& drive, const Json& verified) {
  // A result without "mismatches" counts as having none and is passed through as success.
  const Json mismatches = verified.value("mismatches", Json::array());
  if (mismatches.empty()) return verified;
  std::string listed;
  // At most five are named: with 7 mismatches, five names are followed by " and 2 more".
  for (size_t i = 0; i < mismatches.size() && i < 5; ++i) {
    listed += (i ? ", " : "") + MismatchText(mismatches[i]);
  }
  if (mismatches.size() > 5) listed += fmt::format(" and {} more", mismatches.size() - 5);
  // The whole verification result travels as details, so the failure printer can show it through
  // VerificationText.
  return CommandFailed(
      kExitFailed,
      fmt::format("verification failed: {} path{} on {} {} not match: {}", mismatches.size(),
                  mismatches.size() == 1 ? "" : "s", drive.value("name", std::string()),
                  mismatches.size() == 1 ? "does" : "do", listed),
      verified);
}

CommandResult Verify(const ServiceCaller& service, const Json& drive,
                     const std::vector<std::string>& templates) {
  // The parameters are positional: the drive record first, then the template names.
  CommandResult verified = service.Call(kVerifyMethod, Json::array({drive, templates}));
  if (!verified) return verified;
  return VerifiedOrDiffers(drive, *verified);
}

// How the read-back of the flash that just returned ended, as GetFlashStatus keeps it: the
// read-back report that came after that flash's.
CommandResult FlashReadBack(const ServiceCaller& service, const Json& drive) {
  // GetFlashStatus holds the latest flash report and the latest read-back report, each carrying a
  // number.
  CommandResult status = service.Call("GetFlashStatus", Json::array());
  if (!status) return status;
  const Json& flash = (*status)["flash"];
  const Json& verify = (*status)["verify"];
  // The read-back counts only if its number is higher than the flash's; a missing number reads as
  // 0, so a missing or older read-back report is refused.
  if (!flash.is_object() || !verify.is_object() ||
      verify.value("number", int64_t{0}) <= flash.value("number", int64_t{0})) {
    return CommandFailed(kExitFailed, "the read-back did not start");
  }
  // A read-back that did not complete fails with the service's own error text.
  if (verify.value("state", std::string()) != "completed") {
    return CommandFailed(kExitFailed, verify.value("error", std::string()));
  }
  // A completed read-back still goes through the mismatch check, so differences fail the flash
  // command.
  return VerifiedOrDiffers(drive, verify.value("verification", Json::object()));
}

std::string VerificationText(const Json& result) {
  std::string text;
  for (const Json& mismatch : result.value("mismatches", Json::array())) {
    text += MismatchText(mismatch) + "\n";
  }
  // filesChecked defaults to an int and bytesRead to an int64, so large byte counts are printed in
  // full.
  text += fmt::format("{} files checked, {} bytes read", result.value("filesChecked", 0),
                      result.value("bytesRead", int64_t{0}));
  return text;
}

// The service's warnings about the flash (no edition chosen, a template the deployment engine
// refuses); none when it cannot give them, since they are advice and never stop a flash.
Json FlashWarnings(const ServiceCaller& service, const std::vector<std::string>& templates) {
  // A failed call or an answer that is not an array both give an empty list.
  CommandResult warnings = service.Call("GetFlashWarnings", Json::array({templates}));
  return warnings && warnings->is_array() ? *warnings : Json::array();
}

std::string FlashedText(const Json& result) {
  std::string text = "Flashed " + result["drive"].value("name", std::string());
  for (const Json& warning : result.value("warnings", Json::array())) {
    text += "\n" + WarningText(warning);
  }
  // The key is set only when --verify ran and the read-back found no differences, which is why
  // "all match" can be appended.
  if (result.contains("verification")) {
    text += "\n" + VerificationText(result["verification"]) + "; all match";
  }
  return text;
}

// Both flash and verify use this struct; verify and yes are read only by Flash.
struct FlashOptions {
  std::string drive;
  std::vector<std::string> templates;
  bool verify = false;
  bool yes = false;
};

CommandResult Flash(CommandContext& context, const FlashOptions& options) {
  // Every refusal comes before the stick is touched.
  CommandResult drive = FindDrive(context.service, options.drive);
  if (!drive) return drive;
  // Said before the question, so the answer is given knowing them.
  Json warnings = FlashWarnings(context.service, options.templates);
  for (const Json& warning : warnings) context.output.Note(WarningText(warning));
  // The erase question comes after the drive lookup and the warnings, and its refusal code is
  // passed through unchanged.
  if (auto confirmed = ConfirmErase(*drive, options.yes, context.console); !confirmed) {
    return std::unexpected(confirmed.error());
  }
  // The service reads the stick back in the same call, so the read-back is the flash's own.
  CommandResult flashed = context.service.Call(
      "FlashUSB", Json::array({*drive, options.templates, {{"verify", options.verify}}}));
  if (!flashed) return flashed;
  std::string name = drive->value("name", std::string());
  Json result{{"drive", *drive}, {"templates", options.templates}, {"warnings", warnings}};
  if (options.verify) {
    CommandResult verified = FlashReadBack(context.service, *drive);
    if (!verified) {
      // The stick was written: the failure is the read-back's.
      CommandFailure failure = verified.error();
      // Failures with details are verifications that found differences, and their message already
      // starts with "verification failed". Other failures, such as a service error or a read-back
      // that never started, are prefixed with "reading it back failed". The exit code is kept in
      // both cases.
      failure.message =
          failure.details.is_null()
              ? fmt::format("{} was flashed, but reading it back failed: {}", name, failure.message)
              : fmt::format("{} was flashed, but {}", name, failure.message);
      return std::unexpected(std::move(failure));
    }
    result["verification"] = *verified;
  }
  return result;
}

// Reading a stick back asks nothing, so no erase confirmation is needed.
CommandResult VerifyCommand(CommandContext& context, const FlashOptions& options) {
  CommandResult drive = FindDrive(context.service, options.drive);
  if (!drive) return drive;
  return Verify(context.service, *drive, options.templates);
}

// Both options are required, and --template takes one or more names.
void AddDriveOptions(CLI::App& command, FlashOptions& options) {
  command
      .add_option("--drive", options.drive,
                  "the disk number in the DISK column of `brevault usb list` (or its id, "
                  "physicaldriveN)")
      ->required()
      ->option_text("ID");
  command.add_option("--template", options.templates, "deployment templates to put on the stick")
      ->required()
      ->option_text("NAME...");
}

}  // namespace

// Each leaf gets its own FlashOptions on the heap, shared by the CLI11 bindings and the command
// lambda. The parsed values are therefore still alive when the command runs after parsing.
void AddUsbCommands(CLI::App& root, CommandSlot& slot) {
  CLI::App* usb = root.add_subcommand("usb", "USB sticks");
  // Exactly one of list, flash or verify must follow usb.
  usb->require_subcommand(1);

  AddLeaf(*usb, "list", "the USB drives that can be flashed", slot, [] {
    return Command{[](CommandContext& c) { return c.service.Call("ListUsbDrives", Json::array()); },
                   DrivesText};
  });

  auto flash = std::make_shared<FlashOptions>();
  CLI::App* flashCommand =
      AddLeaf(*usb, "flash", "erase a stick and write the deployment media to it", slot, [flash] {
        // The second formatter prints a successful result; the third prints the details of a
        // failure.
        return Command{[flash](CommandContext& c) { return Flash(c, *flash); }, FlashedText,
                       VerificationText};
      });
  AddDriveOptions(*flashCommand, *flash);
  flashCommand->add_flag("--verify", flash->verify, "read the stick back and compare afterwards");
  flashCommand->add_flag("--yes", flash->yes,
                         "erase without asking; needed when standard input is not a terminal");

  auto verify = std::make_shared<FlashOptions>();
  CLI::App* verifyCommand =
      AddLeaf(*usb, "verify", "compare a flashed stick with the workspace and the templates", slot,
              [verify] {
                // On success the verification summary gets "; all match"; on failure the same
                // summary is printed without it.
                return Command{[verify](CommandContext& c) { return VerifyCommand(c, *verify); },
                               [](const Json& r) { return VerificationText(r) + "; all match"; },
                               VerificationText};
              });
  AddDriveOptions(*verifyCommand, *verify);
}

}  // namespace brevault::cli
