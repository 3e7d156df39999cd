#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
  EXPECT_EQ(reinterpret_cast<double (*)(double)>(*cosine)(0.0), 1.0);
}

TEST(PlatformSharedLibrary, ErrorsNameWhatFailed) {
  const auto dir = std::filesystem::temp_directory_path() / "brevault-shared-library-test";
  std::filesystem::create_directories(dir);
  const auto notCode = dir / "not-code.so";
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

TEST(PlatformCurrentProcess, ExecutablePathIsThisTestProgram) {
  Result<std::filesystem::path> path = CurrentExecutablePath();
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->filename(), "unit_tests");
  EXPECT_TRUE(std::filesystem::is_regular_file(*path));
}

}  // namespace
}  // namespace brevault::platform
