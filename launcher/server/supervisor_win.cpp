#include "server/supervisor.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/layout.h"
#include "core/log.h"
#include "core/message.h"
#include "core/names.h"
#include "core/paths.h"
#include "core/settings.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/owner_loop.h"
#include "platform/task.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "server/environment.h"
#include "server/error_tail.h"
#include "server/error_tail_from_end.h"
#include "server/exit_status.h"
#include "server/probe.h"
#include "server/process.h"
#include "server/server_texts.h"

namespace vorna {
namespace {

using platform::toWide;
using platform::UniqueFile;
using platform::UniqueHandle;

// One started server child. Shared by currentServer, its watcher and a
// stopServer in progress: the process handle closes only with the last of
// them, so nobody ever uses it after it was closed.
struct ServerChild {
  UniqueHandle process;
  DWORD pid = 0;
  // The launcher's own handles to the child's two logs; its watcher closes
  // them when the child has ended.
  UniqueFile out;
  UniqueFile err;
  // Why the error log could not be opened for this child, in the system's
  // words; none when it was.
  std::optional<std::string> errLogFailure;
  // Orders the watcher's "seen ended" against stopServer's TerminateProcess,
  // so a child whose end was seen is never terminated afterwards.
  std::mutex endMu;
  bool ended = false;
};

struct Supervisor {
  // Held by startServer for its whole run (a probe of up to 400 ms and the
  // child's start), so that two starts never race. Never taken on the owner
  // thread.
  std::mutex startMu;
  // Guards current and stopping; held only for a few reads and writes, so the
  // owner thread may take it. Taken inside startMu, never the other way.
  std::mutex stateMu;
  std::shared_ptr<ServerChild> current;
  bool stopping = false;
  // The error log's failure for the child started last (see ServerChild).
  std::optional<std::string> lastErrLogFailure;
  // Another program's answer on the port has been logged since this
  // launcher last started a child: it is logged once, not at every probe.
  bool otherProgramLogged = false;
};

// Never destroyed: a watcher or a late ensureServer may still run while the
// process ends.
Supervisor& supervisor() {
  static Supervisor* s = new Supervisor;
  return *s;
}

// Written once by makeJob before any task exists; read without a lock. Never
// closed: the system closes it with the process, which (kill on close) ends
// every process in it.
HANDLE gJob = nullptr;

std::atomic<void (*)(ServerState)> gStateListener{nullptr};

void publish(ServerState state) {
  if (auto* listener = gStateListener.load()) listener(state);
}

std::string dataFile(std::string_view name) { return joinPath({layout().dataDir, name}); }

// Created if missing and emptied if present; shared so that support can read
// the logs while the server writes them. A log that cannot be opened is
// logged, and why goes to `failure`.
UniqueFile openServerLog(std::string_view name, std::optional<std::string>& failure) {
  const std::string path = dataFile(name);
  UniqueFile f(CreateFileW(toWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) {
    failure = platform::lastError().message;
    logf("cannot open %s: %s", path, *failure);
  }
  return f;
}

// Logs, once until this launcher next starts a child, that the port answers
// while no child of this launcher runs: another program serves there, and
// the window opens onto it. Once a stop has begun, the port may still answer
// for this launcher's own child while it ends: nothing is logged then.
void noteOtherProgram() {
  Supervisor& s = supervisor();
  {
    std::lock_guard lock(s.stateMu);
    if (s.current || s.stopping || s.otherProgramLogged) return;
    s.otherProgramLogged = true;
  }
  logf("another program answers at 127.0.0.1:%s; no server started", settings::port);
}

// The middle of a failure box. [::1] is asked about only while no child of
// this launcher runs: a child holds [::1] before 127.0.0.1 while it starts.
std::string boxMiddle(const std::optional<std::string>& errLogFailure) {
  Supervisor& s = supervisor();
  bool childRuns = false;
  {
    std::lock_guard lock(s.stateMu);
    childRuns = s.current != nullptr;
  }
  const bool otherOnIpv6 = !childRuns && !portOpen() && portOpenOnIpv6();
  if (otherOnIpv6) logf("another program answers at [::1]:%s", settings::port);
  return failureLines(settings::port, otherOnIpv6, errLogFailure,
                      errLogFailure ? std::string() : tailErrors());
}

// True once stopServer has been called: the launcher is ending.
bool stopWanted() {
  Supervisor& s = supervisor();
  std::lock_guard lock(s.stateMu);
  return s.stopping;
}

// The child's end, seen by the owner loop: the watcher's work. What it does
// there is short; the box, which waits for the user, goes to a task.
void serverEnded(const std::shared_ptr<ServerChild>& child) {
  {
    std::lock_guard lock(child->endMu);
    child->ended = true;
  }
  MaybeError result;
  DWORD code = 0;
  if (GetExitCodeProcess(child->process.get(), &code))
    result = exitStatus(code);
  else
    result = platform::lastError();
  child->out.reset();
  child->err.reset();

  Supervisor& s = supervisor();
  bool stopping = false;
  {
    std::lock_guard lock(s.stateMu);
    if (s.current == child) s.current.reset();
    stopping = s.stopping;
  }
  logf("server ended: %v", result);
  if (stopping) return;

  publish(ServerState::stopped);
  startTask([failure = child->errLogFailure] {
    msg(stoppedUnexpectedlyText(settings::appName, boxMiddle(failure),
                                dataFile("server-errors.log"), settings::supportAddress),
        MsgStyle::warning);
  });
}

}  // namespace

void onServerState(void (*listener)(ServerState)) { gStateListener = listener; }

void makeJob() {
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) {
    logf("job: %v", MaybeError(platform::lastError()));
    return;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits))
    logf("job info: %v", MaybeError(platform::lastError()));
  // Kept even without the limit: the child still joins it and stopServer
  // still ends it; only the kill on close is missing.
  gJob = job.release();
}

MaybeError startServer() {
  Supervisor& s = supervisor();
  std::lock_guard start(s.startMu);
  {
    std::lock_guard lock(s.stateMu);
    if (s.current || s.stopping) return std::nullopt;
  }
  if (portOpen()) {
    noteOtherProgram();
    return std::nullopt;
  }

  const Layout& l = layout();
  if (!platform::pathExists(l.nodeExe))
    return fail(missingEngineError(l.nodeExe));

  // A log that fails to open does not stop the start: its stream goes to the
  // null device and what the server writes there is lost.
  std::optional<std::string> outFailure;
  std::optional<std::string> errFailure;
  UniqueFile out = openServerLog("server.log", outFailure);
  UniqueFile err = openServerLog("server-errors.log", errFailure);

  ChildStart request;
  request.program = l.nodeExe;
  request.args = {joinPath({l.exeDir, "run.js"})};
  request.environment =
      serverEnvironment(ownEnvironment(), settings::port, l.dataDir, settings::version);
  request.workDir = l.exeDir;
  request.attr = hiddenAttr();
  request.stdOut = out.get();
  request.stdErr = err.get();
  // In the job before it runs: nothing the child starts can escape it.
  request.job = gJob;
  Child started;
  if (MaybeError e = startChild(request, started)) return e;

  auto child = std::make_shared<ServerChild>();
  child->process = std::move(started.process);
  child->pid = started.pid;
  child->out = std::move(out);
  child->err = std::move(err);
  child->errLogFailure = errFailure;
  bool stopping = false;
  {
    std::lock_guard lock(s.stateMu);
    s.current = child;
    s.lastErrLogFailure = std::move(errFailure);
    s.otherProgramLogged = false;
    stopping = s.stopping;
  }
  logf("server started pid %d", child->pid);
  // A stop that came during the start did not see this child: it is ended
  // here (the job would end it too, but only with the launcher).
  if (stopping) {
    std::lock_guard lock(child->endMu);
    TerminateProcess(child->process.get(), 1);
  }
  // The owner loop watches for the child's end; no thread waits for it alone.
  // Should no watch be possible, the child runs unwatched: its end goes
  // unreported, while stopServer and the job still end it.
  void* const process[] = {child->process.get()};
  platform::owner::watch(process, [child](std::size_t) {
    serverEnded(child);
    return false;
  });
  return std::nullopt;
}

void stopServer() {
  Supervisor& s = supervisor();
  std::shared_ptr<ServerChild> child;
  {
    std::lock_guard lock(s.stateMu);
    s.stopping = true;
    child = s.current;
  }
  if (gJob) TerminateJobObject(gJob, 0);
  if (child) {
    std::lock_guard lock(child->endMu);
    if (!child->ended) TerminateProcess(child->process.get(), 1);
  }
}

bool ensureServer() {
  const std::string app(settings::appName);
  // Once the launcher is ending, nothing starts and nothing is told.
  if (stopWanted()) return false;
  if (portOpen()) {
    noteOtherProgram();
    publish(ServerState::running);
    return true;
  }
  if (MaybeError e = startServer()) {
    if (stopWanted()) return false;
    msg(startFailedText(app, e->message), MsgStyle::error);
    return false;
  }
  if (stopWanted()) return false;
  publish(ServerState::starting);
  if (waitPort(true, std::chrono::seconds(settings::serverWaitSeconds))) {
    publish(ServerState::running);
    return true;
  }
  std::optional<std::string> errLogFailure;
  {
    Supervisor& s = supervisor();
    std::lock_guard lock(s.stateMu);
    errLogFailure = s.lastErrLogFailure;
  }
  msg(notAnsweringText(app, boxMiddle(errLogFailure), dataFile("server-errors.log"),
                       settings::supportAddress),
      MsgStyle::error);
  return false;
}

std::string tailErrors() {
  UniqueFile f(CreateFileW(toWide(dataFile("server-errors.log")).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return {};
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(f.get(), &size)) return {};
  // Read from the end: a log of gigabytes costs no more than its last lines.
  const auto tail = errorTailFromEnd(
      static_cast<std::uint64_t>(size.QuadPart),
      [&](std::uint64_t offset, char* buf, std::size_t n) -> std::optional<std::size_t> {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(f.get(), buf, static_cast<DWORD>(n), &got, &at)) return std::nullopt;
        return got;
      });
  return tail.value_or(std::string());
}

}  // namespace vorna
