/*
 * Tests loading a shared library by name, by path, or from bytes held in memory, then looking up
 * exported symbols and calling them. Failures must produce messages that name the library or the
 * symbol. The in-memory case asks dladdr which file holds cos, reads that file whole, and loads
 * the bytes under a name of its own choosing. A last test checks that the running program can find
 * its own absolute path.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "platform/current_process.h"
#include "platform/shared_library.h"

namespace brevault::platform {
namespace {

using testing::HasSubstr;

TEST(PlatformSharedLibrary, FindsAnExportedFunction) {
  Result<SharedLibrary> math = SharedLibrary::Open("libm.so.6");
  ASSERT_TRUE(math) << math.error().message();
  Result<void*> cosine = math->Symbol("cos");
  ASSERT_TRUE(cosine) << cosine.error().message();
  // Calling the found address with 0.0 must return exactly 1.0, which shows the pointer really is
  // cos and not just some address.
  EXPECT_EQ(reinterpret_cast<double (*)(double)>(*cosine)(0.0), 1.0);
}

TEST(PlatformSharedLibrary, ErrorsNameWhatFailed) {
  const auto dir = std::filesystem::temp_directory_path() / "brevault-shared-library-test";
  std::filesystem::create_directories(dir);
  const auto notCode = dir / "not-code.so";
  // The file holds plain text, so loading it fails for a different reason than the missing file
  // does, yet both messages must name the path.
  std::ofstream(notCode) << "plain text";

  Result<SharedLibrary> missing = SharedLibrary::Open(dir / "missing.so");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message(),
              HasSubstr("failed to load " + (dir / "missing.so").string()));

  Result<SharedLibrary> garbage = SharedLibrary::Open(notCode);
  ASSERT_FALSE(garbage);
  EXPECT_THAT(garbage.error().message(), HasSubstr("failed to load " + notCode.string()));

  Result<SharedLibrary> math = SharedLibrary::Open("libm.so.6");
  ASSERT_TRUE(math);
  Result<void*> absent = math->Symbol("NoSuchFunction");
  ASSERT_FALSE(absent);
  EXPECT_THAT(absent.error().message(), HasSubstr("failed to find NoSuchFunction"));
  std::filesystem::remove_all(dir);
}

TEST(PlatformSharedLibrary, LoadsAModuleCarriedInMemory) {
  // The bytes of the C math library, wherever this system keeps it.
  Dl_info where{};
  // std::cos has several overloads, so the cast selects the double one and dladdr gets a single
  // address inside the math library.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&std::cos)), &where), 0);
  std::ifstream file(where.dli_fname, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());

  // The name "carried-math.so" is not a file on disk, and the failing case below shows it is the
  // name that error messages quote.
  Result<SharedLibrary> math = SharedLibrary::OpenImage("carried-math.so", bytes);
  ASSERT_TRUE(math) << math.error().message();
  Result<void*> cosine = math->Symbol("cos");
  ASSERT_TRUE(cosine) << cosine.error().message();
  EXPECT_EQ(reinterpret_cast<double (*)(double)>(*cosine)(0.0), 1.0);

  const std::string text = "plain text";
  Result<SharedLibrary> garbage = SharedLibrary::OpenImage(
      "not-code.so", std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  ASSERT_FALSE(garbage);
  // Even for bytes that are not code, the message must cite the name given to OpenImage, since
  // there is no path to show.
  EXPECT_THAT(garbage.error().message(), HasSubstr("failed to load not-code.so"));
}

TEST(PlatformCurrentProcess, ExecutablePathIsThisTestProgram) {
  Result<std::filesystem::path> path = CurrentExecutablePath();
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_TRUE(path->is_absolute());
  // This expects the test binary to be built as unit_tests.
  EXPECT_EQ(path->filename(), "unit_tests");
  EXPECT_TRUE(std::filesystem::is_regular_file(*path));
}

}  // namespace
}  // namespace brevault::platform
