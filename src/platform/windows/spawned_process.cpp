#include "platform/windows/spawned_process.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/windows/system_error.h"
#include "platform/windows/wide_text.h"
#include "platform/windows_command_line.h"

namespace brevault::platform::windows {

namespace {

// The exit code of a child we killed, as the system's own task kill gives.
constexpr UINT kKilledExitCode = 1;

Result<std::string> ProgramPath(const std::string& program) {
  if (program.empty()) return Fail("exec: no program given");
  return LookPath(program);
}

Status CheckWorkingDir(const std::string& dir) {
  if (dir.empty()) return Ok();
  DWORD attributes = GetFileAttributesW(Widen(dir).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Fail(LastError("chdir", dir));
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Fail(SystemError("chdir", dir, ENOTDIR));
  return Ok();
}

std::wstring_view VariableName(std::wstring_view entry) {
  // "=C:=C:\x" (a drive's current folder) has its name after the leading "=".
  size_t equals = entry.find(L'=', entry.empty() ? 0 : 1);
  return entry.substr(0, equals);
}

bool SameName(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The block CreateProcessW takes: entries sorted by name without regard to case, each ending in
// a null, and one more null at the end. Many programs fail without SYSTEMROOT, so ours is added
// when the explicit environment lacks it.
std::wstring EnvironmentBlock(const std::vector<std::string>& env) {
  std::vector<std::wstring> entries;
  for (const std::string& entry : env) entries.push_back(Widen(entry));
  bool hasSystemRoot = std::any_of(entries.begin(), entries.end(), [](const std::wstring& entry) {
    return SameName(VariableName(entry), L"SYSTEMROOT");
  });
  if (!hasSystemRoot) {
    if (auto root = EnvironmentVariable(L"SYSTEMROOT"))
      entries.push_back(L"SYSTEMROOT=" + Widen(*root));
  }
  std::stable_sort(
      entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        std::wstring_view left = VariableName(a), right = VariableName(b);
        return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                    static_cast<int>(right.size()), TRUE) == CSTR_LESS_THAN;
      });
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block += L'\0';
  }
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// Only the child's three handles are inherited, even while other threads start other children.
class InheritedHandles {
 public:
  explicit InheritedHandles(const ChildStdio& stdio) {
    for (HANDLE handle : {stdio.in, stdio.out, stdio.err}) {
      if (std::find(handles_.begin(), handles_.end(), handle) == handles_.end()) {
        handles_.push_back(handle);
      }
    }
  }
  ~InheritedHandles() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST Prepare() {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return nullptr;
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return nullptr;
    }
    return list_;
  }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<SpawnedProcess>> SpawnedProcess::Spawn(const Command& command,
                                                              const ChildStdio& stdio) {
  auto path = ProgramPath(command.program);
  if (!path) return Fail(path.error());
  if (Status dir = CheckWorkingDir(command.workingDir); !dir) return Fail(dir.error());

  std::wstring application = Widen(*path);
  std::wstring commandLine = Widen(WindowsCommandLine(command.program, command.args));
  std::wstring environment;
  if (command.env) environment = EnvironmentBlock(*command.env);
  std::wstring workingDir = Widen(command.workingDir);

  InheritedHandles inherited(stdio);
  LPPROC_THREAD_ATTRIBUTE_LIST attributes = inherited.Prepare();
  if (attributes == nullptr) return Fail(LastError("start", *path));
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = stdio.in;
  startup.StartupInfo.hStdOutput = stdio.out;
  startup.StartupInfo.hStdError = stdio.err;
  startup.lpAttributeList = attributes;

  // Suspended until it is in its job, so nothing it starts can escape the job.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                      command.env ? environment.data() : nullptr,
                      workingDir.empty() ? nullptr : workingDir.c_str(), &startup.StartupInfo,
                      &started)) {
    return Fail(LastError("start", *path));
  }
  UniqueHandle process(started.hProcess);
  UniqueHandle thread(started.hThread);
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  // A system that refuses the job (an outer job that forbids nesting) still runs the child; a
  // kill then reaches the child alone.
  if (job.valid() && !AssignProcessToJobObject(job.get(), process.get())) job.Reset();
  ResumeThread(thread.get());
  return std::unique_ptr<SpawnedProcess>(new SpawnedProcess(std::move(process), std::move(job)));
}

SpawnedProcess::~SpawnedProcess() {
  if (WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) Kill();
  WaitForSingleObject(process_.get(), INFINITE);
}

void SpawnedProcess::Kill() {
  if (job_.valid() && TerminateJobObject(job_.get(), kKilledExitCode)) return;
  TerminateProcess(process_.get(), kKilledExitCode);
}

ExitStatus SpawnedProcess::Wait() {
  WaitForSingleObject(process_.get(), INFINITE);
  DWORD code = 0;
  ExitStatus status;
  if (GetExitCodeProcess(process_.get(), &code)) status.code = static_cast<int>(code);
  return status;
}

}  // namespace brevault::platform::windows
