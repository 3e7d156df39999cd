/*
 * Builds the text of the diskpart scripts the engine runs and picks the two drive letters the new
 * partitions get. ChooseTargetLetters runs first, and its TargetLetters go into PartitionScript.
 * PartitionScript, ListDisksScript and DetailDisksScript each turn a list of commands into one
 * script through ScriptText, which ends every line in CR LF.
 */
#include "diskpart.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include <fmt/format.h>

namespace brevault::deployer {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Lines joined the Windows way, each ended.
std::string ScriptText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += kLineEnd;
  }
  return text;
}

// A and B are the floppy letters diskpart will not assign; X is the running WinPE.
bool IsReserved(char letter) { return letter == 'A' || letter == 'B' || letter == 'X'; }

bool IsFree(char letter, const std::vector<char>& inUse) {
  if (IsReserved(letter)) return false;
  return std::none_of(inUse.begin(), inUse.end(), [&](char used) {
    // Only letters in use are upper-cased; the letter being tested is already upper case because
    // it comes from 'S', 'W' or the 'Z' to 'C' loop, so a 'w' in use still blocks 'W'.
    return std::toupper(static_cast<unsigned char>(used)) == letter;
  });
}

// The last free letter of the alphabet that is not `taken`.
std::optional<char> LastFreeLetter(const std::vector<char>& inUse, std::optional<char> taken) {
  // Scans backward from Z and stops at C. For example, with C, D and Z in use and W taken, it
  // returns 'Y'.
  for (char letter = 'Z'; letter >= 'C'; --letter) {
    if (letter != taken && IsFree(letter, inUse)) return letter;
  }
  return std::nullopt;
}

}  // namespace

std::string_view FirmwareName(Firmware firmware) {
  return firmware == Firmware::kUefi ? "UEFI" : "BIOS";
}

Result<TargetLetters> ChooseTargetLetters(const std::vector<char>& lettersInUse) {
  // The preferred letters are settled first, so a fallback never takes the other's preference.
  std::optional<char> system;
  std::optional<char> windows;
  if (IsFree('S', lettersInUse)) system = 'S';
  if (IsFree('W', lettersInUse)) windows = 'W';
  if (!system) system = LastFreeLetter(lettersInUse, windows);
  if (!windows) windows = LastFreeLetter(lettersInUse, system);
  // Fails when fewer than two usable letters remain, counting the one already taken by the other
  // partition.
  if (!system || !windows) return Fail("no free drive letters for the new partitions");
  return TargetLetters{*system, *windows};
}

std::string PartitionScript(int disk, Firmware firmware, TargetLetters letters) {
  // "clean" wipes the disk's partition information, so the later "convert" starts from an empty
  // disk.
  std::vector<std::string> lines = {fmt::format("select disk {}", disk), "clean"};
  if (firmware == Firmware::kUefi) {
    lines.insert(
        lines.end(),
        {"convert gpt", "create partition efi size=260", "format quick fs=fat32 label=\"System\"",
         fmt::format("assign letter={}", letters.system), "create partition msr size=16"});
  } else {
    // "active" marks the 500 MB partition as the one the BIOS boots from.
    lines.insert(lines.end(), {"convert mbr", "create partition primary size=500",
                               "format quick fs=ntfs label=\"System\"", "active",
                               fmt::format("assign letter={}", letters.system)});
  }
  // With no size given, "create partition primary" takes all the space left after the system
  // partitions, in both layouts.
  lines.insert(lines.end(), {"create partition primary", "format quick fs=ntfs label=\"Windows\"",
                             fmt::format("assign letter={}", letters.windows), "exit"});
  return ScriptText(lines);
}

std::string ListDisksScript() { return ScriptText({"list disk", "exit"}); }

std::string DetailDisksScript(const std::vector<int>& numbers) {
  std::vector<std::string> lines;
  for (int number : numbers) {
    lines.push_back(fmt::format("select disk {}", number));
    lines.push_back("detail disk");
    lines.push_back("list partition");
  }
  lines.push_back("exit");
  return ScriptText(lines);
}

}  // namespace brevault::deployer
