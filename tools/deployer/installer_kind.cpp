/*
 * Classifies an installer file by the bytes at its start and turns the kind into a silent command
 * line. DetectInstallerKind reads at most kInstallerScanBytes through ReadHead and checks the
 * leading signature. For a PE file it asks ExecutableKind, which tries the .wixburn section before
 * the Inno Setup and NSIS markers. SilentInstallCommand maps the kind to a program and switches,
 * and IsSuccessExitCode judges the exit code the installer returns.
 */
#include "installer_kind.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <span>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/file_system.h"
#include "platform/utf8_path.h"

namespace brevault::deployer {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOleSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr std::string_view kZipSignature = "PK\x03\x04";
constexpr std::array<std::string_view, 4> kMsixExtensions = {".msix", ".msixbundle", ".appx",
                                                             ".appxbundle"};
// Inno Setup: its setup data header ("Inno Setup Setup Data (6.2.0)"), the loader's version text
// and manifest identity. NSIS: its manifest description and the signature of its data block.
constexpr std::string_view kInnoMarkers[] = {"Inno Setup", "JR.Inno.Setup"};
constexpr std::string_view kNsisMarkers[] = {"Nullsoft Install System", "NullsoftInst"};

// Unsigned little-endian value of `width` bytes (up to 4) at `offset`; e.g. bytes 0x80 0x00 0x00
// 0x00 read as 128. The caller keeps offset + width inside `bytes`.
uint32_t ReadLe(std::string_view bytes, size_t offset, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return value;
}

// Whether the PE file in `head` has a section named `wanted`; a header that does not fit in
// `head` has none.
bool HasPeSection(std::string_view head, std::string_view wanted) {
  // 0x40 bytes cover the DOS header, whose 4-byte field at 0x3C holds the offset of the PE
  // signature.
  if (head.size() < 0x40) return false;
  size_t pe = ReadLe(head, 0x3C, 4);
  constexpr size_t kCoffHeaderSize = 20;
  // The signature plus the 20-byte COFF header must fit after that offset; the size test is made
  // by subtraction after the first test, so a huge offset such as 0xFFFFFFF0 cannot wrap around.
  if (pe > head.size() || head.size() - pe < 4 + kCoffHeaderSize) return false;
  if (head.substr(pe, 4) != std::string_view("PE\0\0", 4)) return false;
  // The section count lies 6 bytes past the signature and the optional header's size 20 bytes past
  // it; the section table follows the optional header.
  size_t sectionCount = ReadLe(head, pe + 6, 2);
  size_t optionalHeaderSize = ReadLe(head, pe + 20, 2);
  size_t table = pe + 4 + kCoffHeaderSize + optionalHeaderSize;
  constexpr size_t kSectionHeaderSize = 40;
  for (size_t i = 0; i < sectionCount; ++i) {
    size_t entry = table + i * kSectionHeaderSize;
    // A section table cut off by the end of `head` ends the search with no match.
    if (entry + kSectionHeaderSize > head.size()) return false;
    std::string_view name = head.substr(entry, 8);
    // Names are 8 bytes padded with NUL; ".wixburn" fills all 8, so find returns npos and the
    // whole name is kept.
    name = name.substr(0, name.find('\0'));
    if (name == wanted) return true;
  }
  return false;
}

// Whether `head` holds one of `markers` as text or as UTF-16LE (resource strings).
bool HoldsMarker(std::string_view head, std::span<const std::string_view> markers) {
  for (std::string_view marker : markers) {
    // The UTF-16LE search catches markers stored as resource strings, where each ASCII character
    // is followed by a zero byte.
    if (head.find(marker) != std::string_view::npos) return true;
    if (head.find(EncodeUtf16Le(marker)) != std::string_view::npos) return true;
  }
  return false;
}

InstallerKind ExecutableKind(std::string_view head) {
  // The section test comes first, so a Burn bundle whose bytes also mention Inno Setup or NSIS is
  // still WiX Burn; Inno Setup likewise wins over NSIS.
  if (HasPeSection(head, ".wixburn")) return InstallerKind::kWixBurn;
  if (HoldsMarker(head, kInnoMarkers)) return InstallerKind::kInnoSetup;
  if (HoldsMarker(head, kNsisMarkers)) return InstallerKind::kNsis;
  return InstallerKind::kUnknown;
}

// Only the file name is compared, ignoring case, so "Setup.MSIXBundle" matches.
bool HasMsixExtension(const fs::path& file) {
  std::string name = platform::PathToUtf8(file.filename());
  for (std::string_view extension : kMsixExtensions) {
    if (EndsWithIgnoreCase(name, extension)) return true;
  }
  return false;
}

Result<std::string> ReadHead(const fs::path& file) {
  // Anything Lstat does not report as a regular file is refused before opening.
  Result<platform::FileInfo> info = platform::Lstat(file);
  if (!info) return Fail(info.error());
  if (info->kind != platform::FileKind::kRegular) return Fail("not a regular file");
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return Fail("cannot open the file");
  // The buffer takes the smaller of the file size and kInstallerScanBytes: 4 MiB for a 2 GB
  // installer, 300 bytes for a 300-byte file.
  std::string head(static_cast<size_t>(std::min<uint64_t>(info->size, kInstallerScanBytes)), '\0');
  stream.read(head.data(), static_cast<std::streamsize>(head.size()));
  if (stream.bad()) return Fail("cannot read the file");
  // gcount trims the buffer when fewer bytes arrived than asked; reaching end of file is not an
  // error, only bad() is.
  head.resize(static_cast<size_t>(stream.gcount()));
  return head;
}

std::string QuotedName(const fs::path& file) {
  return Quote(platform::PathToUtf8(file.filename()));
}

}  // namespace

std::string_view InstallerKindName(InstallerKind kind) {
  switch (kind) {
    case InstallerKind::kMsi:
      return "MSI";
    case InstallerKind::kMsix:
      return "MSIX";
    case InstallerKind::kInnoSetup:
      return "Inno Setup";
    case InstallerKind::kNsis:
      return "NSIS";
    case InstallerKind::kWixBurn:
      return "WiX Burn";
    case InstallerKind::kUnknown:
      break;
  }
  return "unknown";
}

Result<InstallerKind> DetectInstallerKind(const fs::path& file) {
  Result<std::string> head = ReadHead(file);
  if (!head)
    return Fail(fmt::format("failed to read installer {}", platform::PathToUtf8(file)),
                head.error());
  // A ZIP head is MSIX only by the file's name, so a plain .zip is kUnknown rather than an error.
  if (head->starts_with(kOleSignature)) return InstallerKind::kMsi;
  if (head->starts_with(kZipSignature)) {
    return HasMsixExtension(file) ? InstallerKind::kMsix : InstallerKind::kUnknown;
  }
  if (head->starts_with("MZ")) return ExecutableKind(*head);
  return InstallerKind::kUnknown;
}

Result<InstallCommand> SilentInstallCommand(InstallerKind kind, const fs::path& installer,
                                            const fs::path& logFile) {
  std::string file = platform::PathToUtf8(installer);
  std::string log = platform::PathToUtf8(logFile);
  // Each known kind returns here; kUnknown breaks out to the error below.
  switch (kind) {
    case InstallerKind::kMsi:
      return InstallCommand{"msiexec.exe", {"/i", file, "/qn", "/norestart", "/l*v", log}};
    case InstallerKind::kMsix:
      // MSIX packages are provisioned through dism, which gets no log path.
      return InstallCommand{
          "dism.exe",
          {"/Online", "/Add-ProvisionedAppxPackage", "/PackagePath:" + file, "/SkipLicense"}};
    case InstallerKind::kInnoSetup:
      return InstallCommand{
          file, {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-", "/LOG=" + log}};
    case InstallerKind::kNsis:
      // NSIS gets only /S, so `log` is unused for it.
      return InstallCommand{file, {"/S"}};
    case InstallerKind::kWixBurn:
      return InstallCommand{file, {"/quiet", "/norestart", "/log", log}};
    case InstallerKind::kUnknown:
      break;
  }
  return Fail(
      fmt::format("installer {} is of a kind the engine cannot run silently (not MSI, MSIX, Inno "
                  "Setup, NSIS or WiX Burn)",
                  QuotedName(installer)));
}

bool IsSuccessExitCode(int code) {
  // 3010 and 1641: installed, a restart is needed or was started. The restart is the system's
  // business; the install itself succeeded and must not be reported as failed.
  return code == 0 || code == 3010 || code == 1641;
}

}  // namespace brevault::deployer
