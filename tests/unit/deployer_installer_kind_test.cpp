/*
 * Checks that DetectInstallerKind tells installer kinds apart by the bytes at the head of a file,
 * with the extension deciding only among zip archives. It also checks that detection reads no
 * further than kInstallerScanBytes and that read errors name the file. The second half checks the
 * program and arguments SilentInstallCommand gives each kind, and which exit codes
 * IsSuccessExitCode accepts. Test files are built in memory and written into a per-test TempDir
 * through Put.
 */
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"
#include "deployer/installer_kind.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace brevault::deployer {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Writes the low `width` bytes of `value` at `offset`, least significant first; value 0x80 with
// width 4 writes 80 00 00 00. It never grows the string, so offset + width must lie within
// bytes.size().
void PutLe(std::string& bytes, size_t offset, uint32_t value, size_t width) {
  for (size_t i = 0; i < width; ++i)
    bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A minimal 64-bit PE image header with the given section names, padded to 1 KiB.
std::string PortableExecutable(const std::vector<std::string>& sections) {
  // The offset stored at 0x3C points to the PE header at 0x80. The section table starts after the
  // 4-byte signature, the 20-byte file header and the optional header: 0x80 + 24 + 0xF0 = 0x188,
  // with each 40-byte entry beginning with its name. Three sections end at 0x188 + 120 = 0x200,
  // inside the 1 KiB buffer.
  constexpr size_t kPe = 0x80;
  constexpr size_t kOptionalHeaderSize = 0xF0;
  std::string bytes(0x400, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  PutLe(bytes, 0x3C, kPe, 4);
  bytes.replace(kPe, 4, std::string("PE\0\0", 4));
  PutLe(bytes, kPe + 4, 0x8664, 2);
  PutLe(bytes, kPe + 6, static_cast<uint32_t>(sections.size()), 2);
  PutLe(bytes, kPe + 20, kOptionalHeaderSize, 2);
  PutLe(bytes, kPe + 24, 0x20B, 2);
  size_t table = kPe + 24 + kOptionalHeaderSize;
  for (size_t i = 0; i < sections.size(); ++i) {
    // Names are copied over the zero-filled buffer, so a name shorter than the 8-byte name field
    // stays zero-padded.
    bytes.replace(table + 40 * i, sections[i].size(), sections[i]);
  }
  return bytes;
}

class DeployerInstallerKind : public ::testing::Test {
 protected:
  // Writes bytes under `name` in the per-test folder; the name matters because the zip cases
  // differ only by extension. A failed write is recorded with EXPECT rather than ASSERT so the
  // helper can still return a path.
  fs::path Put(const std::string& name, const std::string& bytes) {
    fs::path path = dir_.path() / name;
    EXPECT_TRUE(platform::WriteFile(path, bytes));
    return path;
  }
  TempDir dir_;
};

TEST_F(DeployerInstallerKind, RecognisesEachKindByItsBytes) {
  // exe is a PE image with no installer section; the exe-based cases append their kind markers
  // after it, as data past the image.
  const std::string exe = PortableExecutable({".text", ".rdata", ".rsrc"});
  const std::string ole = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(504, '\0');
  std::string zip(64, '\x01');
  zip.replace(0, 4, "PK\x03\x04", 4);
  // badPeOffset is exactly 0x40 bytes, so the 4-byte PE offset at 0x3C just fits, and that offset
  // points far past the end of the file.
  std::string badPeOffset = "MZ" + std::string(0x3E, '\0');
  PutLe(badPeOffset, 0x3C, 0xFFFFFFF0, 4);
  // Raising the section count to 0xFFFF makes the section table claim 0xFFFF × 40 bytes, about 2.6
  // MB, far past the 1 KiB image.
  std::string sectionsBeyondFile = PortableExecutable({".text"});
  PutLe(sectionsBeyondFile, 0x80 + 6, 0xFFFF, 2);
  struct Case {
    std::string name;
    std::string bytes;
    InstallerKind kind;
  };
  // A section name counts only whole, so ".wixbur" is not enough. MSI is recognised by content
  // whatever the extension. A zip becomes MSIX only with one of four package extensions, in any
  // letter case. Markers count only in a file that starts with MZ. Empty, truncated or
  // inconsistent headers give kUnknown rather than an error, since every case must succeed.
  const Case cases[] = {
      {"bundle.exe", PortableExecutable({".text", ".rdata", ".wixburn", ".rsrc"}),
       InstallerKind::kWixBurn},
      {"wixburn-prefix.exe", PortableExecutable({".wixbur"}), InstallerKind::kUnknown},
      {"inno.exe", exe + std::string(5000, 'z') + "Inno Setup Setup Data (6.2.2) (u)",
       InstallerKind::kInnoSetup},
      {"inno-version-text.exe", exe + EncodeUtf16Le("This installation was built with Inno Setup."),
       InstallerKind::kInnoSetup},
      {"nsis.exe", exe + std::string("\xEF\xBE\xAD\xDE", 4) + "NullsoftInst", InstallerKind::kNsis},
      {"nsis-manifest.exe", exe + "<description>Nullsoft Install System v3.09</description>",
       InstallerKind::kNsis},
      {"plain.exe", exe + "just a program", InstallerKind::kUnknown},
      {"setup.msi", ole, InstallerKind::kMsi},
      {"renamed.bin", ole, InstallerKind::kMsi},
      {"App.MSIX", zip, InstallerKind::kMsix},
      {"App.msixbundle", zip, InstallerKind::kMsix},
      {"App.appx", zip, InstallerKind::kMsix},
      {"App.AppxBundle", zip, InstallerKind::kMsix},
      {"archive.zip", zip, InstallerKind::kUnknown},
      {"zip-named.msi", zip, InstallerKind::kUnknown},
      {"marker-without-mz.exe", "Nullsoft Install System", InstallerKind::kUnknown},
      {"empty.exe", "", InstallerKind::kUnknown},
      {"two-bytes.exe", "MZ", InstallerKind::kUnknown},
      {"pe-offset-out-of-file.exe", badPeOffset, InstallerKind::kUnknown},
      {"sections-beyond-file.exe", sectionsBeyondFile, InstallerKind::kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<InstallerKind> kind = DetectInstallerKind(Put(c.name, c.bytes));
    ASSERT_TRUE(kind) << kind.error().message();
    // Comparing names rather than enum values makes a failure print readable kinds.
    EXPECT_EQ(InstallerKindName(*kind), InstallerKindName(c.kind));
  }
}

TEST_F(DeployerInstallerKind, ReadsOnlyTheHeadOfTheFile) {
  const std::string exe = PortableExecutable({".text"});
  const std::string marker = "NullsoftInst";
  // inside puts the marker's last byte at index kInstallerScanBytes - 1, entirely within the
  // scanned head; this needs kInstallerScanBytes to be at least the 1 KiB image plus the 12 marker
  // bytes.
  std::string inside = exe + std::string(kInstallerScanBytes - exe.size() - marker.size(), '\0');
  inside += marker;
  // straddling drops inside's last byte and appends the full marker, which then starts at
  // kInstallerScanBytes - 1 with only its first byte scanned. The truncated copy before it is one
  // byte short, so neither copy matches.
  std::string straddling = inside.substr(0, inside.size() - 1) + marker;
  // beyond starts the marker exactly at kInstallerScanBytes, the first byte not read.
  std::string beyond = exe + std::string(kInstallerScanBytes - exe.size(), '\0') + marker;
  EXPECT_EQ(DetectInstallerKind(Put("inside.exe", inside)), InstallerKind::kNsis);
  EXPECT_EQ(DetectInstallerKind(Put("straddling.exe", straddling)), InstallerKind::kUnknown);
  EXPECT_EQ(DetectInstallerKind(Put("beyond.exe", beyond)), InstallerKind::kUnknown);
}

TEST_F(DeployerInstallerKind, ErrorsNameTheFile) {
  fs::path missing = dir_.path() / "missing.exe";
  Result<InstallerKind> kind = DetectInstallerKind(missing);
  ASSERT_FALSE(kind);
  // A missing file gives a not-exist error whose message contains the full path.
  EXPECT_TRUE(IsNotExist(kind.error()));
  EXPECT_NE(kind.error().message().find("failed to read installer " + missing.string()),
            std::string::npos)
      << kind.error().message();

  // A directory named like an installer is refused with an exact message instead of being read.
  fs::path folder = dir_.path() / "folder.exe";
  ASSERT_TRUE(platform::MakeDirs(folder));
  kind = DetectInstallerKind(folder);
  ASSERT_FALSE(kind);
  EXPECT_EQ(kind.error().message(),
            "failed to read installer " + folder.string() + ": not a regular file");
}

// Each case fixes the whole argument vector. The MSI path with a space stays one argument, MSIX
// goes through dism with its path joined to /PackagePath: and no log, and NSIS takes only /S. The
// exe-based kinds run the installer file itself as the program.
TEST(DeployerInstallCommand, RunsEachKindSilentlyWithItsLog) {
  const fs::path log = "/run/Logs/app.log";
  struct Case {
    InstallerKind kind;
    std::string file;
    std::string program;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {InstallerKind::kMsi,
       "/run/Software/a b/app.msi",
       "msiexec.exe",
       {"/i", "/run/Software/a b/app.msi", "/qn", "/norestart", "/l*v", log.string()}},
      {InstallerKind::kMsix,
       "/run/Software/app.msix",
       "dism.exe",
       {"/Online", "/Add-ProvisionedAppxPackage", "/PackagePath:/run/Software/app.msix",
        "/SkipLicense"}},
      {InstallerKind::kInnoSetup,
       "/run/Software/inno.exe",
       "/run/Software/inno.exe",
       {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-", "/LOG=" + log.string()}},
      {InstallerKind::kNsis, "/run/Software/nsis.exe", "/run/Software/nsis.exe", {"/S"}},
      {InstallerKind::kWixBurn,
       "/run/Software/bundle.exe",
       "/run/Software/bundle.exe",
       {"/quiet", "/norestart", "/log", log.string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(InstallerKindName(c.kind));
    Result<InstallCommand> command = SilentInstallCommand(c.kind, c.file, log);
    ASSERT_TRUE(command) << command.error().message();
    EXPECT_EQ(command->program, c.program);
    EXPECT_EQ(command->args, c.args);
  }
}

TEST(DeployerInstallCommand, RefusesAnUnknownKindByName) {
  // The message names only the file name, not its folder, and lists the kinds that can run.
  Result<InstallCommand> command =
      SilentInstallCommand(InstallerKind::kUnknown, "/run/Software/tool/portable.exe", "/x.log");
  ASSERT_FALSE(command);
  EXPECT_EQ(command.error().message(),
            "installer \"portable.exe\" is of a kind the engine cannot run silently (not MSI, "
            "MSIX, Inno Setup, NSIS or WiX Burn)");
}

TEST(DeployerInstallCommand, SuccessExitCodes) {
  // Of these codes only 0, 3010 and 1641 count as success; the neighbouring 3011 and a negative
  // code do not.
  for (int code : {0, 3010, 1641}) EXPECT_TRUE(IsSuccessExitCode(code)) << code;
  for (int code : {1, 2, 1602, 1603, 1618, 3011, -1}) EXPECT_FALSE(IsSuccessExitCode(code)) << code;
}

}  // namespace
}  // namespace brevault::deployer
