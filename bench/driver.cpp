// Runs the launcher under Wine the way a user does and times it, each figure
// beside its floor measured in the same run (medians of several runs):
//
//   idle        CPU time and memory of an idle primary (its server running)
//               against a program that only waits in its message loop
//   second      a second start while the primary runs, until the browser
//               stand-in starts, against starting and ending a trivial program
//   cold        the first start until the browser stand-in starts, less the
//               server stand-in's own time until it listens
//   stop        "--stop" until the port is closed and the primary has ended
//
// driver <launcher.exe> <standins dir> <port> <work dir> <bare_loop.exe>
//        <trivial.exe> [runs] [idle seconds] [idle samples]
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "platform/text.h"
#include "platform/tray.h"
#include "platform/unicode.h"
#include "process_figures.h"

namespace {

using vorna::test::Proc;
using vorna::platform::toUtf8;
using vorna::platform::toWide;
using vorna::bench::cpuMs;
using vorna::bench::linuxProc;
using vorna::bench::statusValue;
namespace test = vorna::test;

// UTF-8 paths, as the harness takes them.
std::string gLauncher, gStandins, gWork, gBare, gTrivial, gInstall;
std::string gPort;

double nowMs() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(freq.QuadPart);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The size of a file, 0 when it cannot be read.
std::size_t fileSize(const std::string& path) {
  const auto text = test::readFile(path);
  return text ? text->size() : 0;
}

// The environment of the launcher: the driver's own, with program folders
// that hold only the browser stand-in (Wine resets ProgramFiles from
// ProgramW6432, so both are given).
test::EnvChanges launcherEnvironment() {
  return {{"ProgramFiles(x86)", gWork + "\\pf86"},
          {"ProgramFiles", gWork + "\\pf64"},
          {"ProgramW6432", gWork + "\\pf64"},
          {"LOCALAPPDATA", gWork + "\\local"}};
}

// A top-level window of the class owned by the process: the launcher's
// hidden tray window once its event loop is being set up, or the floor
// program's window.
bool windowOf(DWORD pid, const wchar_t* cls) {
  for (HWND w = FindWindowExW(nullptr, nullptr, cls, nullptr); w;
       w = FindWindowExW(nullptr, w, cls, nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == pid) return true;
  }
  return false;
}

bool portOpen() { return test::portOpen(gPort); }

bool waitFor(const std::function<bool()>& done, double limitMs, DWORD stepMs = 1) {
  const double end = nowMs() + limitMs;
  while (!done()) {
    if (nowMs() > end) return false;
    Sleep(stepMs);
  }
  return true;
}

std::string browserLog() { return gWork + "\\pf86\\Microsoft\\Edge\\Application\\msedge.exe.log"; }

std::string launcherPath() { return gInstall + "\\VORNA Accounting.exe"; }

Proc startLauncher(const std::vector<std::string>& args) {
  return test::start(launcherPath(), args, launcherEnvironment(), gInstall);
}

void stopLauncher(Proc& primary) {
  Proc stop = startLauncher({"--stop"});
  stop.waitExit(std::chrono::seconds(30));
  if (!primary.waitExit(std::chrono::seconds(15))) primary.kill();
  primary = Proc();
}

// Time to start and end a program that does nothing.
double trivialStartMs() {
  const double t0 = nowMs();
  Proc p = test::start(gTrivial, {});
  p.waitExit(std::chrono::minutes(5));
  return nowMs() - t0;
}

// Time from the start of the floor program until its window exists.
double bareWindowMs() {
  const double t0 = nowMs();
  Proc bare = test::start(gBare, {});
  waitFor([&] { return windowOf(bare.pid, L"BareLoop"); }, 30000);
  const double t = nowMs() - t0;
  bare.kill();
  return t;
}

void setUp() {
  gInstall = gWork + "\\install";
  for (const std::string& d : {gInstall + "\\runtime", gWork + "\\pf86\\Microsoft\\Edge\\Application",
                               gWork + "\\pf64", gWork + "\\local"})
    test::makeDirs(d);
  test::copyFile(gLauncher, launcherPath());
  test::copyFile(gStandins + "\\server_standin.exe", gInstall + "\\runtime\\node.exe");
  // Browsers are windowed programs: a console stand-in would bring a conhost.
  test::copyFile(gStandins + "\\recorder.exe", browserLog().substr(0, browserLog().size() - 4));
  test::writeFile(gInstall + "\\run.js", "listen\n");
  test::writeFile(gInstall + "\\backup.js", "copy\nexit 0\n");
}

// One figure: the median of its runs with their range, and its floor's.
void report(const char* name, const std::vector<double>& values, const char* unit,
            const std::vector<double>& floors, const char* floorName) {
  const double value = median(values), floor = median(floors);
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  char range[48] = "";
  if (values.size() > 1) std::snprintf(range, sizeof range, "(%.1f-%.1f)", *lo, *hi);
  std::printf("%-36s %9.1f %-3s %-15s floor %-18s %9.1f %-3s ratio %6.2f\n", name, value, unit,
              range, floorName, floor, unit, floor > 0 ? value / floor : 0.0);
}

void idle(int runs, int seconds) {
  std::vector<double> cpu, cpuFloor, priv, privFloor, anon, anonFloor, resident, residentFloor,
      threads, threadsFloor, privThreaded;
  for (int r = 0; r < runs; ++r) {
    Proc primary = startLauncher({"--background"});
    Proc bare = test::start(gBare, {});
    if (!primary || !bare || !waitFor(portOpen, 30000, 20)) {
      std::printf("idle: the launcher's server did not answer\n");
      return;
    }
    Sleep(3000);  // past the start: the tray is up, the server answers
    const std::string lp = linuxProc(launcherPath());
    const std::string bp = linuxProc(gBare);
    if (lp.empty() || bp.empty()) {
      std::printf("idle: the Linux processes were not found in /proc\n");
      return;
    }
    const double c0 = cpuMs(lp), f0 = cpuMs(bp);
    Sleep(static_cast<DWORD>(seconds) * 1000);
    cpu.push_back(cpuMs(lp) - c0);
    cpuFloor.push_back(cpuMs(bp) - f0);
    PROCESS_MEMORY_COUNTERS m{}, mf{};
    GetProcessMemoryInfo(primary.process.get(), &m, sizeof m);
    GetProcessMemoryInfo(bare.process.get(), &mf, sizeof mf);
    priv.push_back(m.PagefileUsage / 1048576.0);
    privFloor.push_back(mf.PagefileUsage / 1048576.0);
    resident.push_back(m.WorkingSetSize / 1048576.0);
    residentFloor.push_back(mf.WorkingSetSize / 1048576.0);
    anon.push_back(statusValue(lp, "RssAnon") / 1024.0);
    anonFloor.push_back(statusValue(bp, "RssAnon") / 1024.0);
    const double launcherThreads = statusValue(lp, "Threads");
    threads.push_back(launcherThreads);
    threadsFloor.push_back(statusValue(bp, "Threads"));
    // The same loop with as many threads as the launcher has once idle (in
    // the first seconds it has more: pool threads that start-up work woke
    // and that leave when they have waited a while with nothing to do).
    Proc threaded =
        test::start(gBare, {std::to_string(std::max(1, static_cast<int>(launcherThreads)) - 1)});
    Sleep(3000);
    PROCESS_MEMORY_COUNTERS mt{};
    GetProcessMemoryInfo(threaded.process.get(), &mt, sizeof mt);
    privThreaded.push_back(mt.PagefileUsage / 1048576.0);
    threaded.kill();
    bare.kill();
    stopLauncher(primary);
  }
  char name[64];
  std::snprintf(name, sizeof name, "idle CPU over %d s", seconds);
  report(name, cpu, "ms", cpuFloor, "message loop");
  report("idle private memory (PagefileUsage)", priv, "MiB", privFloor, "message loop");
  report("idle anonymous resident (RssAnon)", anon, "MiB", anonFloor, "message loop");
  report("idle working set (WorkingSetSize)", resident, "MiB", residentFloor, "message loop");
  report("threads of the Linux process", threads, "", threadsFloor, "message loop");
  report("  the same, floor with as many threads", priv, "MiB", privThreaded, "loop + threads");
}

void second(int runs) {
  Proc primary = startLauncher({"--background"});
  if (!primary || !waitFor(portOpen, 30000, 20)) {
    std::printf("second: the launcher's server did not answer\n");
    return;
  }
  Sleep(1000);
  std::vector<double> ms, floor;
  for (int r = 0; r < runs; ++r) {
    const std::size_t before = fileSize(browserLog());
    const double t0 = nowMs();
    Proc again = startLauncher({});
    const bool seen = waitFor([&] { return fileSize(browserLog()) > before; }, 30000);
    const double t1 = nowMs();
    again.waitExit(std::chrono::seconds(10));
    if (seen) ms.push_back(t1 - t0);
    floor.push_back(trivialStartMs());
    Sleep(300);
  }
  stopLauncher(primary);
  report("second start to browser start", ms, "ms", floor, "trivial program");
}

// The stand-in server started alone: from its start until it listens.
double serverListenMs() {
  const double t0 = nowMs();
  Proc server = test::start(gInstall + "\\runtime\\node.exe", {gInstall + "\\run.js"},
                            {{"PORT", gPort}, {"HOST", "127.0.0.1"}}, gInstall);
  waitFor(portOpen, 30000);
  const double t = nowMs() - t0;
  server.kill();
  server.waitExit(std::chrono::seconds(5));
  waitFor([] { return !portOpen(); }, 5000);
  return t;
}

void cold(int runs) {
  std::vector<double> ms, listen, trivial, serverStart, trayUp, bareUp;
  const std::string marks = gInstall + "\\run.js.marks";
  test::writeFile(gInstall + "\\run.js", "mark started\nlisten\n");
  for (int r = 0; r < runs; ++r) {
    listen.push_back(serverListenMs());
    DeleteFileW(toWide(marks).c_str());
    const std::size_t before = fileSize(browserLog());
    const double t0 = nowMs();
    double tServer = -1, tTray = -1;
    Proc primary = startLauncher({});
    const bool seen = waitFor(
        [&] {
          if (tTray < 0 && windowOf(primary.pid, vorna::platform::tray::kWindowClass))
            tTray = nowMs() - t0;
          if (tServer < 0 && fileSize(marks) > 0) tServer = nowMs() - t0;
          return fileSize(browserLog()) > before;
        },
        60000);
    if (seen) ms.push_back(nowMs() - t0);
    if (tServer >= 0) serverStart.push_back(tServer);
    if (tTray >= 0) trayUp.push_back(tTray);
    trivial.push_back(trivialStartMs());
    stopLauncher(primary);
    bareUp.push_back(bareWindowMs());
  }
  test::writeFile(gInstall + "\\run.js", "listen\n");
  report("cold start to browser start", ms, "ms", listen, "server's own listen");
  std::printf("%-36s %10.1f ms   (goal: at most one probe interval, 300 ms)\n",
              "  cold start less server's listen", median(ms) - median(listen));
  const auto part = [](const char* name, const std::vector<double>& v) {
    if (v.empty()) return;
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    std::printf("%-36s %9.1f ms  (%.1f-%.1f)\n", name, median(v), *lo, *hi);
  };
  part("  of which: start until tray window", trayUp);
  part("  (floor: message loop until its window)", bareUp);
  part("  of which: start until server runs", serverStart);
  std::printf("%-36s %10.1f ms\n", "  trivial program start and end", median(trivial));
}

void stop(int runs) {
  std::vector<double> port, ended, stopper, floor;
  for (int r = 0; r < runs; ++r) {
    Proc primary = startLauncher({"--background"});
    if (!primary || !waitFor(portOpen, 30000, 20)) {
      std::printf("stop: the launcher's server did not answer\n");
      return;
    }
    Sleep(1000);
    const double t0 = nowMs();
    Proc s = startLauncher({"--stop"});
    double tPort = -1, tPrimary = -1;
    waitFor(
        [&] {
          if (tPort < 0 && !portOpen()) tPort = nowMs() - t0;
          if (tPrimary < 0 && primary.waitExit(std::chrono::milliseconds(0))) tPrimary = nowMs() - t0;
          return tPort >= 0 && tPrimary >= 0;
        },
        30000);
    s.waitExit(std::chrono::seconds(30));
    stopper.push_back(nowMs() - t0);
    port.push_back(tPort);
    ended.push_back(tPrimary);
    floor.push_back(trivialStartMs());
  }
  report("--stop until the port is closed", port, "ms", floor, "trivial program");
  report("--stop until the primary ended", ended, "ms", floor, "trivial program");
  report("--stop until the stopper ended", stopper, "ms", floor, "trivial program");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 7) {
    std::fprintf(stderr,
                 "usage: driver <launcher> <standins> <port> <work> <bare_loop> <trivial> [runs] "
                 "[idle seconds] [idle samples]\n");
    return 2;
  }
  gLauncher = toUtf8(argv[1]);
  gStandins = toUtf8(argv[2]);
  gPort = toUtf8(argv[3]);
  gWork = toUtf8(argv[4]);
  gBare = toUtf8(argv[5]);
  gTrivial = toUtf8(argv[6]);
  const int runs = argc > 7 ? _wtoi(argv[7]) : 5;
  const int idleSeconds = argc > 8 ? _wtoi(argv[8]) : 20;
  const int idleRuns = argc > 9 ? _wtoi(argv[9]) : 3;
  setUp();
  if (portOpen()) {
    std::printf("port %s is taken: stop whatever listens there first\n", gPort.c_str());
    return 1;
  }
  trivialStartMs();  // the first start of a program pays for loading Wine's parts
  idle(std::max(1, idleRuns), idleSeconds);
  second(runs * 2);
  cold(runs);
  stop(runs);
  return 0;
}
