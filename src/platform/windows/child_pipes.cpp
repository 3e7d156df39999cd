#include "platform/windows/child_pipes.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "platform/windows/system_error.h"

namespace brevault::platform::windows {

namespace {

constexpr DWORD kPipeBufferSize = 64 * 1024;
constexpr int kNameAttempts = 100;

std::wstring NextPipeName() {
  static std::atomic<unsigned> counter{0};
  return L"\\\\.\\pipe\\brevault-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(counter++);
}

// `childReads`: the pipe carries data from us to the child.
Result<PipeEnds> MakePipe(bool childReads) {
  DWORD direction = childReads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::wstring name = NextPipeName();
    // FILE_FLAG_FIRST_PIPE_INSTANCE: a pipe of that name made by someone else fails here rather
    // than let us talk to it.
    UniqueHandle ours(CreateNamedPipeW(
        name.c_str(), direction | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
        kPipeBufferSize, kPipeBufferSize, 0, nullptr));
    if (!ours.valid()) {
      if (GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_PIPE_BUSY) continue;
      return Fail(LastError("create pipe", ""));
    }
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // The same rights an anonymous pipe's ends have, so a child may query or set its pipe state.
    DWORD access =
        childReads ? GENERIC_READ | FILE_WRITE_ATTRIBUTES : GENERIC_WRITE | FILE_READ_ATTRIBUTES;
    UniqueHandle theirs(CreateFileW(name.c_str(), access, 0, &inherited, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!theirs.valid()) return Fail(LastError("open pipe", ""));
    return PipeEnds{std::move(ours), std::move(theirs)};
  }
  return Fail("create pipe: no free pipe name");
}

}  // namespace

Result<PipeEnds> MakeChildOutputPipe() { return MakePipe(false); }

Result<PipeEnds> MakeChildInputPipe() { return MakePipe(true); }

Result<UniqueHandle> OpenNullInput() {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueHandle null(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherited, OPEN_EXISTING, 0, nullptr));
  if (!null.valid()) return Fail(LastError("open", "NUL"));
  return null;
}

}  // namespace brevault::platform::windows
