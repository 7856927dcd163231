// The launcher's entry point: works out the layout, reads the one switch and
// decides what this process is: a one-shot --stop or --backup, a secondary
// launcher that only signals the primary, or the primary itself, which hands
// the main thread to the tray until it quits.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "actions/backup.h"
#include "app/arguments.h"
#include "app/instance.h"
#include "core/installation.h"
#include "core/layout.h"
#include "core/log.h"
#include "core/message.h"
#include "core/names.h"
#include "core/settings.h"
#include "platform/child_starts.h"
#include "platform/delay_load.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/lower_case.h"
#include "platform/text.h"
#include "platform/tray.h"
#include "server/probe.h"
#include "server/supervisor.h"
#include "tray/ready.h"

namespace vorna {
namespace {

// How long the end waits for a child start in flight; the shell's "open" of
// a browser may hang on the shell, and the launcher must still end.
constexpr std::chrono::seconds kStartsInFlightLimit{5};

// The first argument after the program's name, lower-cased by the simple
// Unicode case mapping; empty if none.
std::string loweredArgument() {
  return platform::lowerCase(firstArgument(platform::toUtf8(GetCommandLineW())));
}

HANDLE createEvent(const char* kind) {
  return CreateEventW(nullptr, FALSE, FALSE, platform::toWide(objName(kind)).c_str());
}

// The "running" mutex exists: a primary runs (or is quitting).
bool primaryRuns() {
  const platform::UniqueHandle running(
      OpenMutexW(SYNCHRONIZE, FALSE, platform::toWide(objName("running")).c_str()));
  return static_cast<bool>(running);
}

void runPrimary(const std::string& argument, Mode mode, HANDLE quit, HANDLE open) {
  logf("launcher %s started (%s)", settings::version, loggedArgument(argument));
  makeJob();
  auto startWatcher = [quit, open] { watchSignals(quit, open); };
  if (!platform::tray::run(onReady(mode == Mode::background, startWatcher), onExit)) {
    // Without its icon the launcher could not be reached or stopped; tell the
    // user and end, so that the next start can try again.
    msg(std::string(settings::appName) +
            " could not start:\n\nits icon could not be added to the notification area.",
        MsgStyle::error);
  }
}

// A system library or function that cannot be had: said in the log and, if
// the window library is there, in a box; then the launcher ends (exit code
// 0, as in every mode), and with it the job and the server.
void reportMissingLibrary(const std::string& text) {
  logf("%s", text);
  const std::string app(settings::appName);
  std::string box = app;
  box.append(" has to stop: a part of Windows that it needs could not be loaded.\n\n").append(text);
  platform::showBox(app, box, MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

int launcherMain() {
  setupLayout();
  platform::onDelayLoadFailure(reportMissingLibrary, 0);
  const std::string argument = loweredArgument();
  const Mode mode = modeOf(argument);
  // Among the files of a setup that was ended part-way the server may not
  // even start: the user is told to run the setup again. A --stop still
  // stops a launcher that runs.
  if (mode != Mode::stop) {
    const std::string reason = incompleteInstallation(layout(), platform::pathExists);
    if (!reason.empty()) {
      logf("launcher %s could not start: %s", settings::version, reason);
      msg(incompleteInstallationBox(settings::appName, reason), MsgStyle::error);
      return 0;
    }
  }
  // Never closed: the events go with the process.
  const HANDLE quit = createEvent("quit");
  const HANDLE open = createEvent("open");

  if (mode == Mode::stop) {
    // Only a running primary is asked. Set with nobody to answer it, the
    // event would stay set while any launcher holds it (a --backup with its
    // box open) and end the next primary as soon as it starts.
    if (primaryRuns()) SetEvent(quit);
    waitPort(false, std::chrono::seconds(15));
    return 0;
  }
  if (mode == Mode::backup) {
    backup();
    return 0;
  }

  const std::wstring runningName = platform::toWide(objName("running"));
  platform::UniqueHandle running(CreateMutexW(nullptr, FALSE, runningName.c_str()));
  // Read at once: nothing may run between the call and this read.
  const DWORD created = GetLastError();
  if (created == ERROR_ALREADY_EXISTS) {
    if (mode != Mode::background) {
      // This process was just started by the user and may bring a window to
      // the front; pass that right on, so the program window the primary opens
      // is not left behind other windows.
      AllowSetForegroundWindow(ASFW_ANY);
      SetEvent(open);
    }
    running.release();  // a secondary's handle goes with the process
    return 0;
  }
  runPrimary(argument, mode, quit, open);
  // No child starts from now on, and one in flight (a browser asked for just
  // before the quit) is let be made whole first: only then may a new primary
  // begin, so it never finds a doomed child on the port.
  platform::closeChildStarts(kStartsInFlightLimit);
  return 0;  // `running` is closed here, after the tray's run has returned
}

}  // namespace

}  // namespace vorna

#if defined(__GLIBCXX__)
// The launcher has no console to print an uncaught exception's type on, so the
// C++ library's verbose terminate handler, and with it its demangler (some
// 45 KB of the executable), is replaced by one that only aborts. Linked
// statically, the library's own handler is then never pulled in.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
#endif

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const int code = vorna::launcherMain();
  // The other modes start children too (a --backup runs the backup script).
  vorna::platform::closeChildStarts(vorna::kStartsInFlightLimit);
  // End here, not through the C runtime's exit: tasks may still run (a box
  // open, a wait in progress), and static destructors must not pull objects
  // out from under them.
  ExitProcess(static_cast<UINT>(code));
}
