// Stand-in for dism.exe: records the call and answers in DISM's English for the commands the
// engine uses. The images of any WIM are those of BREVAULT_WINPE_IMAGES
// ("1|Windows 11 Pro|15166087761;2|Windows 11 Home|14000000000"; one Pro image when unset), but
// the WIM file itself must exist. /Apply-Image prints its progress bar and lays a minimal
// Windows tree into the ApplyDir, with Windows\System32\applied-image.txt naming what was applied.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "standin.h"

using namespace standin;
namespace fs = std::filesystem;

namespace {

// One image of the WIM, built by Images from one "index|name|size" entry.
struct Image {
  int index = 0;
  std::string name;
  uint64_t size = 0;
};

// Holds the arguments after the program name; both lookups ignore case, and the first matching
// argument wins.
struct Options {
  std::vector<std::string> args;
  // Example: for "/index:2", Value("Index") gives "2".
  std::optional<std::string> Value(std::string_view name) const {
    for (const std::string& arg : args) {
      if (std::optional<std::string> value = OptionValue(arg, name)) return value;
    }
    return std::nullopt;
  }
  // Compares the whole argument, so "/apply-image" matches "/Apply-Image" but "/Apply-Image:x"
  // does not.
  bool Has(std::string_view flag) const {
    for (const std::string& arg : args) {
      if (Lower(arg) == Lower(flag)) return true;
    }
    return false;
  }
};

// Missing or non-numeric parts become 0 or empty without any error; for example, "3|Core" gives
// index 3, name "Core" and size 0.
std::vector<Image> Images() {
  std::string spec = Env("BREVAULT_WINPE_IMAGES");
  // Because spec is never empty here, getline yields at least one entry, so at least one image
  // always exists.
  if (spec.empty()) spec = "1|Windows 11 Pro|15166087761";
  std::vector<Image> images;
  std::istringstream list(spec);
  for (std::string entry; std::getline(list, entry, ';');) {
    std::istringstream fields(entry);
    std::string index, name, size;
    std::getline(fields, index, '|');
    std::getline(fields, name, '|');
    std::getline(fields, size, '|');
    images.push_back({std::atoi(index.c_str()), name, std::strtoull(size.c_str(), nullptr, 10)});
  }
  return images;
}

// Example: "15166087761" has 11 digits, so commas go in at positions 8, 5 and 2, giving
// "15,166,087,761".
std::string WithCommas(uint64_t value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits;
}

// Win32 codes print in decimal, HRESULTs in hexadecimal, as DISM does.
int Error(int code, const std::string& message) {
  char number[16];
  std::snprintf(number, sizeof number, code < 0 ? "0x%08x" : "%d", code);
  Print("\r\nError: " + std::string(number) + "\r\n\r\n" + message +
        "\r\n\r\nThe DISM log file can be found at X:\\windows\\Logs\\DISM\\dism.log\r\n");
  return code;
}

int Completed() {
  Print("The operation completed successfully.\r\n");
  return 0;
}

// Compares index text exactly, so "02" or " 2" does not match image 2, and an empty index matches
// no image.
std::optional<Image> FindImage(const std::vector<Image>& images, const std::string& index) {
  for (const Image& image : images) {
    if (std::to_string(image.index) == index) return image;
  }
  return std::nullopt;
}

std::string ImageSummary(const Image& image) {
  return "Index : " + std::to_string(image.index) + "\r\nName : " + image.name +
         "\r\nDescription : " + image.name + "\r\nSize : " + WithCommas(image.size) + " bytes\r\n";
}

// The lines after the summary are the same for every image.
std::string ImageDetail(const Image& image) {
  return ImageSummary(image) +
         "WIM Bootable : No\r\nArchitecture : x64\r\nHal : <undefined>\r\n"
         "Version : 10.0.22631\r\nServicePack Build : 2861\r\nServicePack Level : 0\r\n"
         "Edition : Professional\r\nInstallation : Client\r\nProductType : WinNT\r\n"
         "ProductSuite : Terminal Server\r\nSystem Root : WINDOWS\r\nDirectories : 19653\r\n"
         "Files : 97489\r\nCreated : 5/7/2022 - 3:39:22 AM\r\nModified : 5/7/2022 - 3:57:52 AM\r\n"
         "Languages :\r\n        en-US (Default)\r\n";
}

// The WIM must be an existing regular file, though its contents are not read here. Without /Index
// every image is summarised; with /Index, only that image is shown in detail, or error 87 is
// returned when no image has that index.
int GetWimInfo(const Options& options) {
  std::string wim = options.Value("WimFile").value_or("");
  if (wim.empty() || !fs::is_regular_file(PathOf(wim))) {
    return Error(2, "The system cannot find the file specified.");
  }
  std::vector<Image> images = Images();
  std::string text = "Details for image : " + wim + "\r\n\r\n";
  if (std::optional<std::string> index = options.Value("Index")) {
    std::optional<Image> image = FindImage(images, *index);
    if (!image) return Error(87, "The specified image does not exist in the WIM.");
    text += ImageDetail(*image) + "\r\n";
  } else {
    for (const Image& image : images) text += ImageSummary(image) + "\r\n";
  }
  Print(text);
  return Completed();
}

// DISM's 58-column bar with the percentage in its middle.
std::string ProgressBar(double percent) {
  char number[16];
  std::snprintf(number, sizeof number, "%.1f%%", percent);
  std::string bar(58, ' ');
  // Fills the first 58 * percent / 100 columns with "=", truncating the count. Example: 40.0 gives
  // 23.2, so 23 columns are filled.
  bar.replace(0, static_cast<size_t>(58 * percent / 100), static_cast<size_t>(58 * percent / 100),
              '=');
  std::string text = number;
  // Writes the percentage over the middle. Example: "40.0%" is 5 characters, so it starts at
  // column (58 - 5 + 1) / 2 = 27.
  bar.replace((58 - text.size() + 1) / 2, text.size(), text);
  return "[" + bar + "]";
}

// The image file is checked first, then the index, then the target directory, so a missing file
// reports error 2 even when the other two are also wrong.
int ApplyImage(const Options& options) {
  std::string wim = options.Value("ImageFile").value_or("");
  std::string dir = options.Value("ApplyDir").value_or("");
  if (wim.empty() || !fs::is_regular_file(PathOf(wim))) {
    return Error(2, "The system cannot find the file specified.");
  }
  // A missing /Index becomes an empty string, which matches no image.
  std::optional<Image> image = FindImage(Images(), options.Value("Index").value_or(""));
  if (!image) return Error(87, "The specified image does not exist in the WIM.");
  if (dir.empty() || !fs::is_directory(PathOf(dir))) {
    return Error(3, "The system cannot find the path specified.");
  }
  Print("Applying image\r\n");
  // Prints six bars in 20% steps, each on its own line.
  for (double percent : {0.0, 20.0, 40.0, 60.0, 80.0, 100.0}) Print(ProgressBar(percent) + "\r\n");
  fs::path root = PathOf(dir);
  // WriteText creates Windows\System32\config along the way, so the tree exists afterwards even if
  // only ApplyDir existed before; the SYSTEM file holds just the bytes "regf".
  WriteText(root / "Windows" / "System32" / "config" / "SYSTEM", "regf");
  WriteText(root / "Windows" / "System32" / "applied-image.txt",
            wim + "\r\nindex " + std::to_string(image->index) + "\r\n" + image->name + "\r\n");
  std::error_code error;
  // Any failure here goes into error and is not reported, so success is printed either way.
  fs::create_directories(root / "Users" / "Default", error);
  return Completed();
}

std::vector<std::string> DriverInfs(const fs::path& folder, bool recurse) {
  std::vector<std::string> infs;
  std::error_code error;
  auto add = [&](const fs::directory_entry& entry) {
    if (entry.is_regular_file() && Lower(entry.path().extension().string()) == ".inf") {
      infs.push_back(Utf8(entry.path().wstring()));
    }
  };
  if (fs::is_regular_file(folder, error))
    infs.push_back(Utf8(folder.wstring()));
  else if (recurse) {
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) add(entry);
  } else {
    for (const auto& entry : fs::directory_iterator(folder, error)) add(entry);
  }
  return infs;
}

// Requires an existing image directory. The header lines are printed before the driver search, so
// error 2 for an empty result follows them.
int AddDriver(const Options& options) {
  std::string image = options.Value("Image").value_or("");
  std::string driver = options.Value("Driver").value_or("");
  if (!fs::is_directory(PathOf(image)))
    return Error(3, "The system cannot find the path specified.");
  Print("Image Version: 10.0.22631.2861\r\n\r\nSearching for driver packages to install...\r\n");
  std::vector<std::string> infs = DriverInfs(PathOf(driver), options.Has("/Recurse"));
  if (infs.empty()) return Error(2, "No driver packages were found at " + driver + ".");
  Print("Found " + std::to_string(infs.size()) + " driver package(s) to install.\r\n");
  for (size_t i = 0; i < infs.size(); ++i) {
    Print("Installing " + std::to_string(i + 1) + " of " + std::to_string(infs.size()) + " - " +
          infs[i] + ": The driver package was successfully installed.\r\n");
  }
  return Completed();
}

int AddProvisionedAppx(const Options& options) {
  std::string package = options.Value("PackagePath").value_or("");
  if (!fs::is_regular_file(PathOf(package))) {
    return Error(2, "The system cannot find the file specified.");
  }
  Print("Image Version: 10.0.22631.2861\r\n\r\n");
  if (Lower(package).find("fail") != std::string::npos) {
    // The unsigned constant becomes a negative int, so Error prints it in hex.
    return Error(static_cast<int>(0x80073CF3u),
                 "Package failed updates, dependency or conflict validation.");
  }
  return Completed();
}

// The first matching command flag wins, in this order; anything else is error 87.
int Dispatch(const Options& options) {
  if (options.Has("/Get-WimInfo")) return GetWimInfo(options);
  if (options.Has("/Apply-Image")) return ApplyImage(options);
  if (options.Has("/Add-Driver")) return AddDriver(options);
  if (options.Has("/Add-ProvisionedAppxPackage")) return AddProvisionedAppx(options);
  return Error(87, "The command is not known to this stand-in.");
}

}  // namespace

int main() {
  // The banner and the log entry come before the failure check and dispatch, so every call is
  // recorded and shows the header, even one that fails or is not known.
  Options options{Arguments()};
  LogCall(options.args);
  Print("\r\nDeployment Image Servicing and Management tool\r\nVersion: 10.0.26100.1\r\n\r\n");
  // A failure requested for this program by name returns exit code 1 before the command is looked
  // at.
  if (Failing()) return Error(1, "The operation failed (BREVAULT_WINPE_FAIL).");
  return Dispatch(options);
}
