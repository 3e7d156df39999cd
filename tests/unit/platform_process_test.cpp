/*
 * Tests process running against real programs such as sh, cat and sleep. RunProcess runs a command
 * to its end and either captures stdout and stderr or hands them line by line to callbacks. It
 * ends a child early on a deadline, a stop request or an over-long line, and records which one in
 * its RunResult. CheckRun folds a failed start or a failed run into one error with a context and
 * quoted output. ChildProcess keeps a running child for piecewise writes, reads, waits and kills,
 * while LookPathIn and the detached starts are checked on their own.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "platform/process.h"

namespace brevault::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::ElementsAre;
using testing::HasSubstr;

// A failed start is recorded as a non-fatal failure and an empty RunResult is returned, so the
// caller's own checks fail instead of dereferencing an error.
RunResult MustRun(const RunOptions& options) {
  auto result = RunProcess(options);
  EXPECT_TRUE(result) << result.error().message();
  return result ? *result : RunResult{};
}

// Runs the script with sh -c; arguments after the script would become $0, $1 and so on.
Command Shell(std::string script) { return {.program = "sh", .args = {"-c", std::move(script)}}; }

struct CaptureCase {
  const char* name;
  std::string script;
  bool stderrToStdout;
  std::string out;
  std::string err;
  int code;
};

class PlatformProcessCaptureTest : public testing::TestWithParam<CaptureCase> {};

TEST_P(PlatformProcessCaptureTest, CapturesBothStreamsAndTheExitCode) {
  const CaptureCase& c = GetParam();
  RunResult result = MustRun({.command = Shell(c.script), .stderrToStdout = c.stderrToStdout});
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.status.code, c.code);
  EXPECT_EQ(result.status.signal, 0);
}

// With stderrToStdout the shell's writes land in out in the order they were made, and err stays
// empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformProcessCaptureTest,
    testing::Values(
        CaptureCase{"Silent", "true", false, "", "", 0},
        CaptureCase{"Separate", "echo out; echo err >&2; exit 3", false, "out\n", "err\n", 3},
        CaptureCase{"Merged", "echo a; echo b >&2; echo c", true, "a\nb\nc\n", "", 0},
        // More than a pipe holds on both streams at once must not deadlock.
        CaptureCase{"LargeOnBothStreams", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2",
                    false, std::string(300000, '\0'), std::string(300000, '\0'), 0}),
    [](const testing::TestParamInfo<CaptureCase>& info) { return info.param.name; });

struct StreamCase {
  const char* name;
  std::string output;
  bool splitAtCr;
  std::vector<std::string> lines;
};

class PlatformProcessStreamTest : public testing::TestWithParam<StreamCase> {};

TEST_P(PlatformProcessStreamTest, HandsOverLinesInsteadOfCapturing) {
  const StreamCase& c = GetParam();
  std::vector<std::string> lines;
  // cat echoes stdinText back, so the lines seen are exactly the splitter's output for that text.
  // With a callback set, nothing is captured in out.
  RunResult result = MustRun({
      .command = {.program = "cat"},
      .stdinText = c.output,
      .onStdoutLine = [&](std::string_view line) { lines.emplace_back(line); },
      .lines = {.splitAtCr = c.splitAtCr},
  });
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(result.out, "");
  EXPECT_FALSE(result.outputError);
}

// In the Lf case the CRLF loses its CR and the last line needs no LF. With splitAtCr each progress
// step becomes its own line.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformProcessStreamTest,
    testing::Values(StreamCase{"Lf", "one\r\ntwo\nlast", false, {"one", "two", "last"}},
                    StreamCase{
                        "CrProgress", " 5% a\r 10% b\rdone\n", true, {" 5% a", " 10% b", "done"}},
                    StreamCase{"LfKeepsProgressTogether", " 5%\r 10%\n", false, {" 5%\r 10%"}}),
    [](const testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

TEST(PlatformProcessTest, StreamsStderrLinesToItsOwnCallback) {
  std::vector<std::string> out;
  std::vector<std::string> err;
  RunResult result = MustRun({
      .command = Shell("echo o1; echo e1 >&2; echo e2 >&2"),
      .onStdoutLine = [&](std::string_view line) { out.emplace_back(line); },
      .onStderrLine = [&](std::string_view line) { err.emplace_back(line); },
  });
  EXPECT_THAT(out, ElementsAre("o1"));
  EXPECT_THAT(err, ElementsAre("e1", "e2"));
}

TEST(PlatformProcessTest, OverLongLineIsAnErrorAndTheChildIsKilled) {
  // Endless output without a line feed: only the kill ends this run.
  std::vector<std::string> lines;
  // cat /dev/zero writes zero bytes and never an LF, so the 1 MiB limit is reached within the
  // first line and no line is ever handed over.
  RunResult result = MustRun({
      .command = {.program = "cat", .args = {"/dev/zero"}},
      .onStdoutLine = [&](std::string_view line) { lines.emplace_back(line); },
  });
  ASSERT_TRUE(result.outputError);
  EXPECT_EQ(result.outputError->message(), "stdout line exceeds the 1 MiB limit");
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(result.status.signal, SIGKILL);
  // A kill for an over-long line is not a timeout, and Failure reports it under "failed to read
  // output".
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.Failure().error().message(),
            "failed to read output: stdout line exceeds the 1 MiB limit");
}

TEST(PlatformProcessTest, FeedsStdinLargerThanAPipeWhileReading) {
  std::string text;
  // The text is 1,088,890 bytes: 10 lines of 7 bytes, 90 of 8, 900 of 9, 9000 of 10 and 90000 of
  // 11. Since cat echoes as it reads, writing stdin and reading stdout must go on together.
  for (int i = 0; i < 100000; ++i) text += "line " + std::to_string(i) + "\n";
  RunResult result = MustRun({.command = {.program = "cat"}, .stdinText = text});
  EXPECT_EQ(result.out, text);
}

TEST(PlatformProcessTest, ChildIgnoringStdinDoesNotBreakTheRun) {
  // true exits without reading its 1 MiB of input, so feeding stdin meets a closed pipe; the run
  // must still count as a success.
  RunResult result =
      MustRun({.command = {.program = "true"}, .stdinText = std::string(1 << 20, 'x')});
  EXPECT_TRUE(result.status.Success());
  // Failure returns an ok Status when the run did not fail, which is why it is expected to be true
  // here.
  EXPECT_TRUE(result.Failure());
}

TEST(PlatformProcessTest, StdinIsEmptyWithoutText) {
  // Without stdinText, cat must see the end of its input at once instead of waiting.
  RunResult result = MustRun({.command = {.program = "cat"}});
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.status.Success());
}

TEST(PlatformProcessTest, ExplicitEnvironmentReplacesOurs) {
  // Only A and B are printed, so nothing of this process's environment reaches the child, and the
  // space in a value stays within one entry.
  RunResult result = MustRun({.command = {.program = "env", .env = {{"A=1", "B=two words"}}}});
  EXPECT_EQ(result.out, "A=1\nB=two words\n");
}

TEST(PlatformProcessTest, WithoutEnvironmentOursIsInherited) {
  ASSERT_EQ(setenv("BREVAULT_PROCESS_TEST", "inherited", 1), 0);
  RunResult result = MustRun({.command = Shell("echo \"$BREVAULT_PROCESS_TEST\"")});
  // The variable is unset before the checks, so it is gone whether or not they pass.
  unsetenv("BREVAULT_PROCESS_TEST");
  EXPECT_EQ(result.out, "inherited\n");
}

TEST(PlatformProcessTest, ArgumentsReachTheProgramUntouched) {
  std::vector<std::string> args = {"$HOME", "a b", "'quoted'", ";", "*", ""};
  // The "sh" after the script becomes $0, so the six arguments arrive as $1 to $6. Each is printed
  // in brackets, unexpanded, with the empty one kept.
  std::vector<std::string> all = {"-c", "for a in \"$@\"; do echo \"[$a]\"; done", "sh"};
  all.insert(all.end(), args.begin(), args.end());
  RunResult result = MustRun({.command = {.program = "sh", .args = all}});
  EXPECT_EQ(result.out, "[$HOME]\n[a b]\n['quoted']\n[;]\n[*]\n[]\n");
}

TEST(PlatformProcessTest, RunsInTheWorkingFolder) {
  auto dir = MakeTempDir(fs::temp_directory_path(), "brevault-process-test-");
  ASSERT_TRUE(dir) << dir.error().message();
  RunResult result = MustRun({.command = {.program = "pwd", .workingDir = dir->string()}});
  // The canonical path is compared, so a symbolic link in the temp folder's path does not make the
  // strings differ.
  EXPECT_EQ(result.out, fs::canonical(*dir).string() + "\n");
  EXPECT_TRUE(RemoveTree(*dir));
}

TEST(PlatformProcessTest, MissingWorkingFolderFailsToStart) {
  auto result = RunProcess({.command = {.program = "pwd", .workingDir = "/nonexistent/brevault"}});
  ASSERT_FALSE(result);
  // A missing working folder fails the start itself, with the chdir step in the message and the
  // error still recognised by IsNotExist.
  EXPECT_EQ(result.error().message(), "chdir /nonexistent/brevault: no such file or directory");
  EXPECT_TRUE(IsNotExist(result.error()));
}

TEST(PlatformProcessTest, UnknownProgramIsNotFound) {
  auto result = RunProcess({.command = {.program = "brevault-no-such-program"}});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().Is(ErrProgramNotFound));
  EXPECT_EQ(result.error().message(),
            "exec: \"brevault-no-such-program\": executable file not found in $PATH");
}

TEST(PlatformProcessTest, DeadlineKillsTheChild) {
  RunResult result = MustRun({
      .command = {.program = "sleep", .args = {"5"}},
      .deadline = steady_clock::now() + milliseconds(100),
  });
  EXPECT_TRUE(result.timedOut);
  EXPECT_FALSE(result.cancelled);
  EXPECT_EQ(result.status.signal, SIGKILL);
  // Describe words a SIGKILL as "signal: killed", while Failure reports a deadline kill only as
  // "timed out".
  EXPECT_EQ(result.status.Describe(), "signal: killed");
  EXPECT_EQ(result.Failure().error().message(), "timed out");
}

// Reads /proc/<pid>/stat. No file means the process is gone; otherwise the state letter follows
// the ") " that closes the command name, and rfind copes with a ')' inside that name.
bool GoneOrZombie(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  return line.substr(line.rfind(')') + 2, 1) == "Z";
}

// The shell starts sleep 30 in the background, prints its pid and waits, so the deadline kill must
// end that grandchild too, not only the shell. A zombie also counts, since the grandchild is not
// this process's child to reap.
TEST(PlatformProcessTest, DeadlineKillsWhatTheChildStartedAndKeepsOutputSoFar) {
  RunResult result = MustRun({
      .command = Shell("sleep 30 & echo $!; wait"),
      .deadline = steady_clock::now() + milliseconds(300),
  });
  ASSERT_TRUE(result.timedOut);
  ASSERT_FALSE(result.out.empty());  // the grandchild's pid, written before the deadline
  pid_t grandchild = std::stoi(result.out);
  // The kill is sent before Run returns; give the kernel a moment to finish it.
  for (int i = 0; i < 500 && !GoneOrZombie(grandchild); ++i) usleep(10000);
  EXPECT_TRUE(GoneOrZombie(grandchild));
}

TEST(PlatformProcessTest, StopRequestKillsTheChild) {
  std::stop_source stop;
  // The callback requests the stop as soon as "ready" arrives, so the run ends in the middle of
  // sleep 5 and is marked cancelled, not timed out.
  RunResult result = MustRun({
      .command = Shell("echo ready; sleep 5"),
      .onStdoutLine =
          [&](std::string_view line) {
            if (line == "ready") stop.request_stop();
          },
      .stop = stop.get_token(),
  });
  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.status.signal, SIGKILL);
}

struct CheckRunCase {
  const char* name;
  std::string script;
  std::string context;
  RunQuote quote;
  std::string error;
};

class PlatformCheckRunTest : public testing::TestWithParam<CheckRunCase> {};

TEST_P(PlatformCheckRunTest, FailedRunBecomesOneErrorThatKeepsItsCause) {
  const CheckRunCase& c = GetParam();
  Result<RunResult> run = RunProcess({.command = Shell(c.script)});
  Status checked = CheckRun(run, c.context, c.quote);
  if (c.error.empty()) {
    EXPECT_TRUE(checked) << checked.error().message();
    return;
  }
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message(), c.error);
}

// Stderr is quoted without its surrounding spaces and newline, and an empty stderr is left out
// unless evenIfEmpty is set. Stdout is quoted only with stdoutToo, after stderr. With no context
// the message starts at the exit status, and kill -9 $$ kills the shell itself. A successful run
// is no failure even with stderr output.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformCheckRunTest,
    testing::Values(
        CheckRunCase{"Success", "echo fine; echo noise >&2", "failed to x", {}, ""},
        CheckRunCase{"QuotesTrimmedStderr",
                     "echo partial; echo '  boom: disk full ' >&2; exit 7",
                     "failed to x",
                     {},
                     "failed to x: exit status 7\nstderr: boom: disk full"},
        CheckRunCase{"NothingToQuote",
                     "echo partial; exit 1",
                     "failed to x",
                     {},
                     "failed to x: exit status 1"},
        CheckRunCase{"BothStreamsEvenEmpty",
                     "echo Scanning; exit 18",
                     "update failed",
                     {.stdoutToo = true, .evenIfEmpty = true},
                     "update failed: exit status 18\nstderr: \nstdout: Scanning"},
        CheckRunCase{
            "NoContext", "echo bad >&2; kill -9 $$", "", {}, "signal: killed\nstderr: bad"}),
    [](const testing::TestParamInfo<CheckRunCase>& info) { return info.param.name; });

TEST(PlatformProcessTest, CheckRunKeepsAStartFailureRecognisable) {
  Result<RunResult> run = RunProcess({.command = {.program = "brevault-no-such-program"}});
  Status checked = CheckRun(run, "failed to start the tool");
  ASSERT_FALSE(checked);
  // Wrapping the error in the context keeps ErrProgramNotFound reachable through Is.
  EXPECT_TRUE(checked.error().Is(ErrProgramNotFound));
  EXPECT_EQ(checked.error().message(),
            "failed to start the tool: exec: \"brevault-no-such-program\": executable file not "
            "found in $PATH");

  // A quoted run keeps its cause in the chain too.
  RunResult timedOut = MustRun({
      .command = Shell("echo slow >&2; sleep 5"),
      .deadline = steady_clock::now() + milliseconds(100),
  });
  Status quoted = CheckRun(timedOut, "failed to wait");
  ASSERT_FALSE(quoted);
  // A timeout is quoted like any other failure, together with the stderr written before the kill.
  EXPECT_EQ(quoted.error().message(), "failed to wait: timed out\nstderr: slow");
}

TEST(PlatformProcessTest, DetachedStartReturnsWhileTheProgramRunsOnItsOwn) {
  auto dir = MakeTempDir(fs::temp_directory_path(), "brevault-detached-test-");
  ASSERT_TRUE(dir) << dir.error().message();
  fs::path ready = *dir / "ready";
  ASSERT_EQ(mkfifo(ready.c_str(), 0600), 0);
  // The fifo path is passed as $0, and exec keeps the shell's pid, so the pid written is that of
  // the running sleep.
  Status started = StartDetached(
      {.program = "sh", .args = {"-c", "echo $$ > \"$0\"; exec sleep 30", ready.string()}});
  ASSERT_TRUE(started) << started.error().message();
  // Opening the pipe waits until the program, still running, writes its id.
  pid_t pid = 0;
  std::ifstream(ready) >> pid;
  ASSERT_GT(pid, 0);
  std::string stat;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
  // The fields after the command name are state, parent id and process group; a group equal to the
  // pid means the program leads its own group.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state, parent, group;
  fields >> state >> parent >> group;
  EXPECT_EQ(group, std::to_string(pid));  // its own process group
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/0"), "/dev/null");
  // The test kills the program itself, since nothing else ends a detached sleep 30.
  kill(pid, SIGKILL);
  EXPECT_TRUE(RemoveTree(*dir));

  Status missing = StartDetached({.program = "brevault-no-such-program"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrProgramNotFound));
}

TEST(PlatformProcessTest, WatchedDetachedStartTellsAnEarlyExitAndLeavesARunningProgramBe) {
  // A program that exits within the watch time yields its exit status; an empty optional means it
  // was still running when the watch ended.
  auto quick = StartDetachedAndWatch(Shell("exit 3"), std::chrono::minutes(1));
  ASSERT_TRUE(quick) << quick.error().message();
  ASSERT_TRUE(quick->has_value());
  EXPECT_EQ((*quick)->code, 3);

  auto dir = MakeTempDir(fs::temp_directory_path(), "brevault-watched-test-");
  ASSERT_TRUE(dir) << dir.error().message();
  fs::path go = *dir / "go";
  ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
  // Blocked on the pipe until the test writes to it, so it is surely still running.
  auto running = StartDetachedAndWatch(
      {.program = "sh", .args = {"-c", "read line < \"$0\"", go.string()}}, milliseconds(0));
  ASSERT_TRUE(running) << running.error().message();
  // With a zero watch time and the shell blocked reading the fifo, the call must return with no
  // status.
  EXPECT_FALSE(running->has_value());
  // Writing a line ends the blocked read, so the shell exits instead of being left behind.
  std::ofstream(go) << "go\n";
  EXPECT_TRUE(RemoveTree(*dir));

  auto missing = StartDetachedAndWatch({.program = "brevault-no-such-program"}, milliseconds(0));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrProgramNotFound));
}

TEST(PlatformProcessTest, ChildSeesNoDescriptorBeyondTheStandardStreams) {
  // Deliberately without close-on-exec, as a careless library might leave one.
  int leaky = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 0);
  // The leaky descriptor is still open in this process while ls runs, so a list holding only the
  // standard streams and ls's own descriptor shows it was closed in the child.
  RunResult result = MustRun({.command = {.program = "ls", .args = {"/proc/self/fd"}}});
  close(leaky);
  // 3 is the folder ls itself opened to list.
  EXPECT_EQ(result.out, "0\n1\n2\n3\n");
}

class PlatformLookPathTest : public testing::Test {
 protected:
  void SetUp() override {
    auto made = MakeTempDir(fs::temp_directory_path(), "brevault-lookpath-test-");
    ASSERT_TRUE(made) << made.error().message();
    dir_ = *made;
    // An executable file, a readable but not executable file and a folder, to tell what LookPathIn
    // accepts.
    ASSERT_TRUE(WriteFile(dir_ / "tool", "#!/bin/sh\n", 0755));
    ASSERT_TRUE(WriteFile(dir_ / "data", "plain\n", 0644));
    ASSERT_TRUE(MakeDirs(dir_ / "folder"));
  }
  void TearDown() override { EXPECT_TRUE(RemoveTree(dir_)); }

  fs::path dir_;
};

TEST_F(PlatformLookPathTest, FindsOnlyExecutableFilesInAbsoluteFolders) {
  std::string searchPath = "relative:" + dir_.string();
  auto tool = LookPathIn("tool", searchPath);
  ASSERT_TRUE(tool) << tool.error().message();
  EXPECT_EQ(*tool, (dir_ / "tool").string());

  // A non-executable file, a folder, a missing name and an empty name all give ErrProgramNotFound.
  for (const char* name : {"data", "folder", "missing", ""}) {
    auto found = LookPathIn(name, searchPath);
    ASSERT_FALSE(found) << name;
    EXPECT_TRUE(found.error().Is(ErrProgramNotFound)) << name;
  }
  // A relative PATH entry is never searched, even when it would hold the program.
  fs::path before = fs::current_path();
  // From the parent folder, the relative entry naming the fixture folder would find tool, so the
  // failure shows that relative entries are skipped.
  fs::current_path(dir_.parent_path());
  EXPECT_FALSE(LookPathIn("tool", dir_.filename().string()));
  fs::current_path(before);
}

TEST_F(PlatformLookPathTest, NameWithSlashIsUsedAsItIs) {
  // A name with a slash is not searched for, so an empty PATH still finds it, and a non-executable
  // file fails with permission denied rather than not found.
  EXPECT_EQ(LookPathIn((dir_ / "tool").string(), "").value(), (dir_ / "tool").string());
  auto data = LookPathIn((dir_ / "data").string(), dir_.string());
  ASSERT_FALSE(data);
  EXPECT_THAT(data.error().message(), HasSubstr("permission denied"));
}

TEST(PlatformChildProcessTest, CatRoundTripWithConcurrentWriters) {
  auto started = ChildProcess::Start({.program = "cat"});
  ASSERT_TRUE(started) << started.error().message();
  ChildProcess& child = **started;

  std::vector<std::string> lines;
  // Separate readers drain stdout and stderr while the writers run, so cat never blocks on a full
  // output pipe.
  std::thread reader([&] {
    Status read = child.ReadLines(ChildStream::kStdout, {},
                                  [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_TRUE(read) << read.error().message();
  });
  std::string errText;
  std::thread errReader([&] {
    char buffer[256];
    // Read returns an error, or 0 at end of file; either one ends the loop.
    while (auto got = child.Read(ChildStream::kStderr, buffer)) {
      if (*got == 0) break;
      errText.append(buffer, *got);
    }
  });

  // Long lines from several threads: each write must arrive whole.
  constexpr int kWriters = 4;
  constexpr int kLinesEach = 50;
  std::vector<std::thread> writers;
  // Each line is 20,002 bytes: a digit naming the writer, 20,000 letters and an LF. That is far
  // above the 4096 bytes Linux writes to a pipe atomically, so Write itself must keep lines from
  // different threads from interleaving.
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&child, w] {
      for (int i = 0; i < kLinesEach; ++i) {
        std::string line = std::to_string(w) + std::string(20000, 'a' + w) + "\n";
        EXPECT_TRUE(child.Write(line));
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  // Closing stdin gives cat the end of its input, so it exits and both readers reach end of file;
  // a Write after that must fail.
  child.CloseStdin();
  EXPECT_FALSE(child.Write("late\n"));
  reader.join();
  errReader.join();

  EXPECT_TRUE(child.Wait().Success());
  ASSERT_EQ(lines.size(), kWriters * kLinesEach);
  for (const std::string& line : lines) {
    // The first byte names the writer, so a line counts as whole only if all 20,000 of its letters
    // match that writer's.
    int w = line[0] - '0';
    EXPECT_EQ(line, std::to_string(w) + std::string(20000, 'a' + w));
  }
  EXPECT_EQ(errText, "");
}

TEST(PlatformChildProcessTest, CloseLetsAChildFinishWhenItCan) {
  auto child = ChildProcess::Start({.program = "cat"});
  ASSERT_TRUE(child);
  // cat exits only at the end of its input, so a success here shows that Close lets the child's
  // stdin end before waiting.
  ExitStatus status = (*child)->Close(milliseconds(5000));
  EXPECT_TRUE(status.Success());
}

TEST(PlatformChildProcessTest, CloseKillsAChildThatDoesNotFinish) {
  auto child = ChildProcess::Start({.program = "sleep", .args = {"5"}});
  ASSERT_TRUE(child);
  // WaitFor returns false while the child is still running.
  EXPECT_FALSE((*child)->WaitFor(milliseconds(10)));
  ExitStatus status = (*child)->Close(milliseconds(100));
  EXPECT_EQ(status.signal, SIGKILL);
  EXPECT_EQ((*child)->Wait().signal, SIGKILL);  // the same status again
}

TEST(PlatformChildProcessTest, CloseDoesNotHangOnAWriterStuckOnAFullPipe) {
  auto child = ChildProcess::Start({.program = "sleep", .args = {"5"}});
  ASSERT_TRUE(child);
  Status wrote;
  // 4 MiB is far more than the pipe holds, and sleep never reads, so this Write blocks until Close
  // ends the child.
  std::thread writer([&] { wrote = (*child)->Write(std::string(4 << 20, 'x')); });
  EXPECT_FALSE((*child)->WaitFor(milliseconds(50)));  // meanwhile the writer fills the pipe
  ExitStatus status = (*child)->Close(milliseconds(200));
  writer.join();
  EXPECT_EQ(status.signal, SIGKILL);
  EXPECT_FALSE(wrote);  // broken pipe, or already closed if Close came first
}

TEST(PlatformChildProcessTest, WriteToAChildThatIsGoneFailsWithoutSigpipe) {
  auto child = ChildProcess::Start({.program = "true"});
  ASSERT_TRUE(child);
  // Wait reaps true first, so the Write below meets a pipe with no reader.
  EXPECT_TRUE((*child)->Wait().Success());
  Status wrote = (*child)->Write("anyone there?\n");
  ASSERT_FALSE(wrote);
  // A delivered SIGPIPE would end the whole test binary, so the failure must arrive only as this
  // Status.
  EXPECT_EQ(wrote.error().message(), "write stdin: broken pipe");
}

// The child goes out of scope long before sleep 5 could end, so only the destructor can have ended
// and reaped it.
TEST(PlatformChildProcessTest, DestroyingARunningChildKillsAndReapsIt) {
  pid_t pid = 0;
  {
    auto child = ChildProcess::Start({.program = "sleep", .args = {"5"}});
    ASSERT_TRUE(child);
    pid = (*child)->pid();
  }
  // Reaped: the pid is no longer our child, not even as a zombie.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(PlatformChildProcessTest, KillOnRequestEndsTheChild) {
  auto child = ChildProcess::Start({.program = "sleep", .args = {"5"}});
  ASSERT_TRUE(child);
  (*child)->Kill();
  // Wait after Kill reports the signal, and a second Wait gives the same status again.
  EXPECT_EQ((*child)->Wait().signal, SIGKILL);
  EXPECT_EQ((*child)->Wait().Describe(), "signal: killed");
}

}  // namespace
}  // namespace brevault::platform
