/*
 * Checks boot-image preparation: the exact startup script and its CRLF line endings, the wimlib
 * update command that copies the script into an image, the error for a missing boot.wim, and what
 * happens when the update tool fails. The last test writes a shell script in place of
 * wimlib-imagex. The script saves the command it reads on stdin to a file named after the image
 * index, and it fails only on index 2. The test can then check the error text and confirm that the
 * temporary script folder was removed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/text.h"
#include "image/boot_image.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

TEST(ImageBootImageTest, StartupScriptIsTheFifteenLinesWithCrLf) {
  std::string_view script = StartnetScript();
  EXPECT_EQ(script.size(), 342u);
  ASSERT_TRUE(script.ends_with("\r\n"));
  std::vector<std::string> lines;
  size_t start = 0;
  // Splits only on CRLF, so any text after the last CRLF would be dropped; the ends_with assertion
  // above is an ASSERT because the split depends on it.
  for (size_t end = script.find("\r\n"); end != std::string_view::npos;
       end = script.find("\r\n", start)) {
    lines.emplace_back(script.substr(start, end - start));
    start = end + 2;
  }
  EXPECT_THAT(lines,
              ::testing::ElementsAre(
                  "@echo off", "echo Starting Brevault deployment environment...", "echo.",
                  "wpeinit", "ping -n 3 127.0.0.1 > nul",
                  "for %%i in (C D E F G H I J K L M N O P Q R S T U V W Y Z) do (",
                  "    if exist \"%%i:\\deployer.exe\" (",
                  "        echo Found deployer.exe on %%i:", "        %%i:", "        cd \\",
                  "        \\deployer.exe", "        goto :eof", "    )", ")", "powershell.exe"));
  EXPECT_EQ(script.find('\n'), script.find("\r\n") + 1);  // no bare line feed anywhere
  // Fifteen line feeds, fifteen CRLF-split lines and the no-bare-LF check together mean that every
  // line, including the last, ends in CRLF.
  EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 15);
}

TEST(ImageBootImageTest, UpdateCommandQuotesThePathWithForwardSlashes) {
  // The path is quoted, so the space survives. Backslashes are turned into forward slashes, and
  // the target inside the image is always /Windows/System32/startnet.cmd.
  EXPECT_EQ(StartnetUpdateCommand("/tmp/brevault-startnet-12 34/startnet.cmd"),
            "add \"/tmp/brevault-startnet-12 34/startnet.cmd\" /Windows/System32/startnet.cmd\n");
  EXPECT_EQ(StartnetUpdateCommand("C:\\Users\\A B\\Temp\\startnet.cmd"),
            "add \"C:/Users/A B/Temp/startnet.cmd\" /Windows/System32/startnet.cmd\n");
}

TEST(ImageBootImageTest, MissingBootWimIsReportedBeforeAnyTool) {
  // The data home is empty, so boot.wim is absent and the error says so with a not-exist cause.
  testing::ScopedDataHome home;
  Status status = PrepareBootImage();
  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(), ::testing::StartsWith("boot.wim not found: "));
  EXPECT_TRUE(IsNotExist(status.error()));
}

TEST(ImageBootImageTest, ToolFailureQuotesBothOutputsAndLeavesNoTempFolder) {
  testing::TempDir dir;
  // A stand-in wimlib-imagex that reads the command and fails on image 2 only.
  fs::path tool = dir.path() / "wimlib-imagex";
  // In the script, $3 is the index argument, so each run saves its stdin to tool.stdin.<index>.
  // Index 2 prints to both streams and exits with 18.
  ASSERT_TRUE(platform::WriteFile(tool,
                                  "#!/bin/sh\n"
                                  "cat > \"$0.stdin.$3\"\n"
                                  "if [ \"$3\" = 2 ]; then echo 'Scanning'; "
                                  "echo '\"2\" is not a valid image' >&2; exit 18; fi\n",
                                  0755));
  Status status = PrepareBootImageAt(dir.path() / "boot.wim", tool);
  ASSERT_FALSE(status);
  // The message gives the index and exit status, then quotes stderr before stdout, each trimmed.
  EXPECT_EQ(status.error().message(),
            "wimlib-imagex update index 2 failed: exit status 18\n"
            "stderr: \"2\" is not a valid image\nstdout: Scanning");
  // Image 1 was given the command naming the script in the temporary folder, gone by now.
  std::string command = platform::ReadFile(tool.string() + ".stdin.1").value_or("");
  ASSERT_THAT(command, ::testing::MatchesRegex("add \".*/brevault-startnet-[0-9]+/startnet.cmd\" "
                                               "/Windows/System32/startnet.cmd\n"));
  // Skips the five characters add and the opening quote, then reads up to the closing quote to get
  // the script path given to image 1.
  std::string scriptPath = command.substr(5, command.find('"', 5) - 5);
  // The script's parent folder must be gone, so the temporary folder is removed even when a later
  // image fails.
  EXPECT_FALSE(platform::Lstat(fs::path(scriptPath).parent_path()));
}

}  // namespace
}  // namespace brevault
