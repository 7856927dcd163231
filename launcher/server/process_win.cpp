#include "server/process.h"

#include <optional>
#include <string>
#include <utility>

#include "core/log.h"
#include "platform/child_starts.h"
#include "platform/env_var.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "server/command_line.h"
#include "server/environment.h"
#include "server/search_path.h"

namespace vorna {
namespace {

using platform::ScopeExit;
using platform::toUtf8;
using platform::toWide;
using platform::UniqueHandle;

bool isFile(const std::string& path) {
  const DWORD a = GetFileAttributesW(toWide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// A bare name is looked for only in the PATH folders: the system's own search
// would try the current folder first, where anybody may have put a program
// of that name.
std::optional<std::string> resolveProgram(const std::string& program) {
  if (!isBareName(program)) return program;
  for (const auto& candidate : pathCandidates(program, platform::envVar("PATH")))
    if (isFile(candidate)) return candidate;
  return std::nullopt;
}

// An inheritable duplicate of the caller's handle, or the null device opened
// for the stream's direction. A file that failed to open reaches us as
// INVALID_HANDLE_VALUE, which is also the pseudo-handle of this very process:
// duplicating it would hand the child a handle to the launcher.
UniqueHandle inheritableStream(HANDLE given, DWORD nullAccess) {
  UniqueHandle out;
  if (given != nullptr && given != INVALID_HANDLE_VALUE) {
    HANDLE dup = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), given, GetCurrentProcess(), &dup, 0, TRUE,
                        DUPLICATE_SAME_ACCESS))
      out.reset(dup);
    return out;
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  const HANDLE nul = CreateFileW(L"NUL", nullAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (nul != INVALID_HANDLE_VALUE) out.reset(nul);
  return out;
}

// One body for every failure of a start (each call site would otherwise get
// its own copy of the text's making).
[[gnu::noinline]] MaybeError startFailed(const std::string& program, const std::string& why) {
  std::string text = "fork/exec ";
  text.append(program).append(": ").append(why);
  return fail(std::move(text));
}

}  // namespace

ProcAttr hiddenAttr() { return ProcAttr{true, CREATE_NO_WINDOW}; }

std::vector<std::string> ownEnvironment() {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return entries;
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) entries.push_back(toUtf8(p));
  FreeEnvironmentStringsW(block);
  return entries;
}

MaybeError startChild(const ChildStart& request, Child& child) {
  const auto failWith = [&](DWORD code) { return startFailed(request.program, platform::winErrorText(code)); };
  const std::optional<std::string> program = resolveProgram(request.program);
  if (!program) return failWith(ERROR_FILE_NOT_FOUND);

  const std::wstring app = toWide(*program);
  std::wstring cmd = toWide(commandLine(*program, request.args));
  const std::u16string block16 =
      environmentBlock(prepareEnvironment(request.environment ? *request.environment : ownEnvironment(),
                                          platform::envVar("SYSTEMROOT")));
  std::wstring block(block16.begin(), block16.end());
  const std::wstring workDir = toWide(request.workDir);

  const UniqueHandle in = inheritableStream(request.stdIn, GENERIC_READ);
  const UniqueHandle out = inheritableStream(request.stdOut, GENERIC_WRITE);
  const UniqueHandle err = inheritableStream(request.stdErr, GENERIC_WRITE);
  std::vector<HANDLE> inherited;
  for (const UniqueHandle* h : {&in, &out, &err})
    if (*h) inherited.push_back(h->get());

  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &size)) return failWith(GetLastError());
  ScopeExit deleteAttrs([&] { DeleteProcThreadAttributeList(attrs); });
  // The list keeps every other inheritable handle of the launcher (such as
  // another task's duplicates for its own child) out of this child.
  if (!inherited.empty() &&
      !UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                 inherited.size() * sizeof(HANDLE), nullptr, nullptr))
    return failWith(GetLastError());

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  if (request.attr.hideWindow) {
    si.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
  }
  si.StartupInfo.hStdInput = in.get();
  si.StartupInfo.hStdOutput = out.get();
  si.StartupInfo.hStdError = err.get();
  si.lpAttributeList = attrs;

  const platform::StartInFlight starting;
  if (!starting.admitted()) return startFailed(request.program, "the launcher is ending");
  PROCESS_INFORMATION pi{};
  // Without a handle list, inheriting would pass on every inheritable handle.
  const BOOL inherit = inherited.empty() ? FALSE : TRUE;
  const DWORD suspended = request.job ? CREATE_SUSPENDED : 0;
  if (!CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, inherit,
                      CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT |
                          request.attr.creationFlags | suspended,
                      block.data(), workDir.empty() ? nullptr : workDir.c_str(), &si.StartupInfo,
                      &pi))
    return failWith(GetLastError());
  UniqueHandle process(pi.hProcess);
  const UniqueHandle thread(pi.hThread);
  if (request.job) {
    // A child outside the job would outlive the launcher: it is ended before
    // it has run, and the start fails.
    if (!AssignProcessToJobObject(request.job, process.get())) {
      const DWORD code = GetLastError();
      TerminateProcess(process.get(), 1);
      logf("child pid %d could not join the job and was ended: %v",
           pi.dwProcessId, MaybeError(platform::winError(code)));
      return startFailed(request.program, "it could not join the launcher's job: " +
                                              platform::winErrorText(code));
    }
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
      // A child that cannot run would hold its place for ever.
      const DWORD code = GetLastError();
      TerminateProcess(process.get(), 1);
      return failWith(code);
    }
  }
  child.process = std::move(process);
  child.pid = pi.dwProcessId;
  return std::nullopt;
}

}  // namespace vorna
