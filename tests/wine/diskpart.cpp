// Stand-in for diskpart.exe, run as "diskpart /s <script>": records the call with the script's
// text, answers the listing commands with diskpart's English tables for the disks described in
// BREVAULT_WINPE_DISKS, and carries out partition scripts on that description. "assign letter=X"
// brings drive X: alive when BREVAULT_WINPE_TARGETS ("S=/unix/dir;W=/unix/dir") names a folder
// for it: the folder is created through drive Z:, where the test's dangling drive link points.
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "diskpart_disks.h"
#include "standin.h"

using namespace standin;

namespace {

constexpr uint64_t kMiB = 1ull << 20;

// A command's output; a failed command ends the script, as with diskpart /s.
struct Reply {
  std::string text;
  bool failed = false;
};

Reply Done(std::string text) { return {std::move(text), false}; }
// A failure is framed by blank lines, and RunScript stops the script after it.
Reply Failed(std::string message) { return {"\r\n" + message + "\r\n", true}; }

// The state of one script: the disks read from the description, the selected disk and partition as
// pointers into them, and whether anything must be written back.
struct Session {
  std::vector<Disk> disks;
  Disk* disk = nullptr;
  // Only create partition sets this, so a partition is never selected without a disk; select disk
  // and clean clear it.
  Partition* partition = nullptr;
  // Set by create partition, clean and assign letter; while it stays false, RunScript does not
  // write the description back.
  bool changed = false;
};

// Splits on any run of whitespace, so a quoted value containing spaces falls into several words.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// "name=value" among the words (case-insensitive name), quotes removed from the value.
std::optional<std::string> Setting(const std::vector<std::string>& words, const std::string& name) {
  for (const std::string& word : words) {
    if (!StartsWithNoCase(word, name + "=")) continue;
    std::string value = word.substr(name.size() + 1);
    // Quotes are removed only when both ends have one, so size="100" gives 100 while size="100
    // keeps its quote.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return std::nullopt;
}

// The label may hold spaces: label="Brevault Extra".
std::string LabelSetting(const std::string& line) {
  // The value is cut from the original line, so the label keeps its case: label=BOOT fs=fat32
  // gives BOOT, and with no closing quote the rest of the line is taken.
  size_t at = Lower(line).find("label=");
  if (at == std::string::npos) return "";
  std::string rest = line.substr(at + 6);
  if (rest.starts_with("\"")) return rest.substr(1, rest.find('"', 1) - 1);
  return rest.substr(0, rest.find(' '));
}

std::optional<std::string> TargetFolder(char letter) {
  std::istringstream list(Env("BREVAULT_WINPE_TARGETS"));
  for (std::string entry; std::getline(list, entry, ';');) {
    // The entry's letter may be in either case but the caller's letter must be uppercase, and an
    // entry needs a folder after the equals sign.
    if (entry.size() > 2 && toupper(entry[0]) == letter && entry[1] == '=') {
      return WindowsPathOfUnix(entry.substr(2));
    }
  }
  return std::nullopt;
}

bool LetterInUse(char letter) {
  wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
  // GetDriveTypeW answers DRIVE_NO_ROOT_DIR for a root that does not exist, so any other answer
  // means the letter is already taken on this machine.
  return GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR;
}

Reply SelectDisk(Session& session, const std::vector<std::string>& words) {
  // The selection is cleared first, so a failed select leaves no disk and no partition selected.
  session.disk = nullptr;
  session.partition = nullptr;
  for (Disk& disk : session.disks) {
    // The number must match as written: "select disk 1" picks disk 1, while "select disk 01" picks
    // none.
    if (words.size() > 2 && std::to_string(disk.number) == words[2]) session.disk = &disk;
  }
  if (!session.disk)
    return Failed("The disk you specified is not valid.\r\n\r\nThere is no disk selected.");
  return Done("\r\nDisk " + words[2] + " is now the selected disk.\r\n");
}

Reply NoDisk(const char* what) {
  return Failed("There is no disk selected to " + std::string(what) + ".");
}

Reply CreatePartition(Session& session, const std::string& line) {
  if (!session.disk) return NoDisk("create a partition");
  Disk& disk = *session.disk;
  std::vector<std::string> words = Words(Lower(line));
  // The words are lowercased, so efi, msr and primary are accepted in any case.
  std::string kind = words.size() > 2 ? words[2] : "";
  if (kind != "efi" && kind != "msr" && kind != "primary") {
    return Failed("The arguments specified for this command are not valid.");
  }
  if (kind != "primary" && !disk.gpt) {
    return Failed(
        "Virtual Disk Service error:\r\nThe operation is not supported on a non-GPT disk.");
  }
  std::optional<std::string> size = Setting(words, "size");
  // size= is in MiB. Without it the partition takes the free space rounded down to whole MiB, so
  // 1.5 MiB free gives 1 MiB. Less than 1 MiB free, or a size that does not parse, gives 0, which
  // fails below.
  uint64_t bytes =
      size ? std::strtoull(size->c_str(), nullptr, 10) * kMiB : disk.freeBytes() / kMiB * kMiB;
  if (bytes == 0 || bytes > disk.freeBytes()) {
    return Failed(
        "There is not enough usable free space on specified disk(s) to create the volume.");
  }
  std::string type = kind == "efi" ? "System" : kind == "msr" ? "Reserved" : "Primary";
  Partition partition;
  partition.type = type;
  partition.offset = disk.nextOffset();
  partition.size = bytes;
  disk.partitions.push_back(partition);
  // The pointer is taken after push_back, which may move the vector's elements, and the new
  // partition becomes the selection that format, assign and active act on.
  session.partition = &disk.partitions.back();
  session.changed = true;
  return Done("\r\nDiskPart succeeded in creating the specified partition.\r\n");
}

Reply FormatVolume(Session& session, const std::string& line) {
  if (!session.partition) return Failed("There is no volume selected.");
  std::optional<std::string> fs = Setting(Words(line), "fs");
  // fs= may be written in any case; the default is NTFS, and the value is stored uppercase, so
  // fs=fat32 gives FAT32.
  session.partition->fileSystem = fs ? *fs : "NTFS";
  for (char& c : session.partition->fileSystem) c = static_cast<char>(toupper(c));
  // The label is recorded here so that a later assign letter can hand it to BringDriveAlive.
  session.partition->label = LabelSetting(line);
  return Done("\r\n  100 percent completed\r\n\r\nDiskPart successfully formatted the volume.\r\n");
}

// The drive comes alive as the folder the test named for it, labelled as formatted.
void BringDriveAlive(char letter, const std::string& label) {
  std::optional<std::string> folder = TargetFolder(letter);
  // With no folder named for the letter nothing is created and the assignment still succeeds;
  // errors while creating the folder are ignored.
  if (!folder) return;
  std::filesystem::path root = PathOf(*folder);
  std::error_code error;
  std::filesystem::create_directories(root, error);
  if (!label.empty()) WriteText(root / ".windows-label", label);
}

Reply AssignLetter(Session& session, const std::string& line) {
  if (!session.partition) return Failed("There is no volume selected.");
  std::optional<std::string> letter = Setting(Words(line), "letter");
  // Exactly one letter is accepted: letter=S passes, while letter=SS and letter=1 fail.
  if (!letter || letter->size() != 1 || !isalpha(static_cast<unsigned char>((*letter)[0]))) {
    return Failed("The arguments specified for this command are not valid.");
  }
  char upper = static_cast<char>(toupper((*letter)[0]));
  // The check runs against the real drives, so a letter already present fails even when the
  // description does not hold it.
  if (LetterInUse(upper)) {
    return Failed(
        "Virtual Disk Service error:\r\nThe specified drive letter is not free to be assigned.");
  }
  session.partition->letter = upper;
  session.changed = true;
  BringDriveAlive(upper, session.partition->label);
  return Done("\r\nDiskPart successfully assigned the drive letter or mount point.\r\n");
}

Reply Clean(Session& session) {
  if (!session.disk) return NoDisk("clean");
  // The disk stays selected while its partitions and the partition selection go.
  session.disk->partitions.clear();
  session.partition = nullptr;
  session.changed = true;
  return Done("\r\nDiskPart succeeded in cleaning the disk.\r\n");
}

Reply Convert(Session& session, const std::vector<std::string>& words) {
  if (!session.disk) return NoDisk("convert");
  // Only a disk without partitions converts, so a script has to clean the disk first.
  if (!session.disk->partitions.empty()) {
    return Failed("Virtual Disk Service error:\r\nThe specified disk is not convertible.");
  }
  // Anything but "convert gpt" makes the disk MBR.
  session.disk->gpt = words.size() > 1 && words[1] == "gpt";
  return Done(session.disk->gpt
                  ? "\r\nDiskPart successfully converted the selected disk to GPT format.\r\n"
                  : "\r\nDiskPart successfully converted the selected disk to MBR format.\r\n");
}

Reply Active(Session& session) {
  if (!session.partition) return Failed("There is no partition selected.");
  // A selected partition implies a selected disk here. Nothing is recorded in the description; the
  // command only fails on GPT disks.
  if (session.disk->gpt) {
    return Failed(
        "The selected disk is not a fixed MBR disk.\r\nThe ACTIVE command can only be used on "
        "fixed MBR disks.");
  }
  return Done("\r\nDiskPart marked the current partition as active.\r\n");
}

Reply Run(Session& session, const std::string& line) {
  std::vector<std::string> words = Words(Lower(line));
  // Blank lines and rem comments succeed and print nothing.
  if (words.empty() || words[0] == "rem") return Done("");
  // Commands are matched on their first two lowercased words, such as "list disk" or "create
  // partition"; format and assign get the original line, which keeps a label's case.
  std::string verb = words[0] + (words.size() > 1 ? " " + words[1] : "");
  if (verb == "list disk") return Done(DiskTable(session.disks));
  if (verb == "list volume") return Done(VolumeTable(session.disks, nullptr));
  if (verb == "list partition") {
    return session.disk ? Done(PartitionTable(*session.disk)) : NoDisk("list partitions");
  }
  if (verb == "detail disk") {
    return session.disk ? Done(DiskDetail(session.disks, *session.disk)) : NoDisk("show");
  }
  if (verb == "select disk") return SelectDisk(session, words);
  if (words[0] == "clean") return Clean(session);
  if (words[0] == "convert") return Convert(session, words);
  if (verb == "create partition") return CreatePartition(session, line);
  if (words[0] == "format") return FormatVolume(session, line);
  if (words[0] == "assign") return AssignLetter(session, line);
  if (words[0] == "active") return Active(session);
  if (words[0] == "rescan" || words[0] == "exit") return Done("");
  return Failed("The command \"" + Trim(line) + "\" is not known to this stand-in.");
}

int RunScript(const std::string& script) {
  std::string error;
  // When the disk description cannot be read, no command runs, the error is printed and the exit
  // code is 1.
  std::optional<std::vector<Disk>> disks = ReadDisks(error);
  if (!disks) {
    Print("\r\n" + error + "\r\n");
    return 1;
  }
  Session session{.disks = *disks};
  // When Failing() is true the status starts at 1, so the loop stops before its first line and
  // nothing changes.
  int status = Failing() ? 1 : 0;
  for (const std::string& line : Lines(script)) {
    if (status != 0) break;
    Reply reply = Run(session, line);
    Print(reply.text);
    if (reply.failed) status = 1;
  }
  // Whatever succeeded before a failed command is still written back.
  if (session.changed) WriteDisks(session.disks);
  return status;
}

}  // namespace

int main() {
  std::vector<std::string> args = Arguments();
  std::optional<std::string> script;
  // Only exactly two arguments, "/s" in any case and a script path, read a script.
  if (args.size() == 2 && Lower(args[0]) == "/s") script = ReadText(PathOf(args[1]));
  // The call is logged even when no script was read, with empty text.
  LogCall(args, script.value_or(""));
  Print(
      "\r\nMicrosoft DiskPart version 10.0.26100.1\r\n\r\nCopyright (C) Microsoft Corporation.\r\n"
      "On computer: MININT-BREVAULT\r\n");
  if (!script) {
    Print("\r\nThe script file could not be read (this stand-in runs only \"diskpart /s\").\r\n");
    return 1;
  }
  int status = RunScript(*script);
  Print("\r\nLeaving DiskPart...\r\n");
  return status;
}
