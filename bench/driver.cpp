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
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/tray.h"

namespace {

std::wstring gLauncher, gStandins, gWork, gBare, gTrivial, gInstall;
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

std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

bool writeFile(const std::wstring& path, const std::string& text) {
  HANDLE f =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD n;
  const bool ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  CloseHandle(f);
  return ok;
}

long long fileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d)) return 0;
  return (static_cast<long long>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

// The environment of the launcher: the driver's own, with program folders
// that hold only the browser stand-in (Wine resets ProgramFiles from
// ProgramW6432, so both are given).
std::wstring launcherEnvironment() {
  const std::wstring overrides[][2] = {{L"ProgramFiles(x86)", gWork + L"\\pf86"},
                                       {L"ProgramFiles", gWork + L"\\pf64"},
                                       {L"ProgramW6432", gWork + L"\\pf64"},
                                       {L"LOCALAPPDATA", gWork + L"\\local"}};
  std::wstring block;
  wchar_t* own = GetEnvironmentStringsW();
  for (const wchar_t* p = own; *p; p += wcslen(p) + 1) {
    std::wstring e = p;
    bool replaced = false;
    for (const auto& o : overrides)
      replaced |= _wcsnicmp(e.c_str(), (o[0] + L"=").c_str(), o[0].size() + 1) == 0;
    if (!replaced) block += e + L'\0';
  }
  FreeEnvironmentStringsW(own);
  for (const auto& o : overrides) block += o[0] + L"=" + o[1] + L'\0';
  return block + L'\0';
}

struct Process {
  HANDLE h = nullptr;
  DWORD pid = 0;
  explicit operator bool() const { return h != nullptr; }
  void close() {
    if (h) CloseHandle(h);
    h = nullptr;
  }
  bool wait(DWORD ms) const { return WaitForSingleObject(h, ms) == WAIT_OBJECT_0; }
};

Process start(const std::wstring& exe, const std::wstring& args, const std::wstring* env = nullptr,
              const std::wstring& cwd = {}) {
  std::wstring cmd = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  Process p;
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      env ? const_cast<wchar_t*>(env->c_str()) : nullptr,
                      cwd.empty() ? nullptr : cwd.c_str(), &si, &pi)) {
    std::fprintf(stderr, "cannot start %ls (%lu)\n", exe.c_str(), GetLastError());
    return p;
  }
  CloseHandle(pi.hThread);
  p.h = pi.hProcess;
  p.pid = pi.dwProcessId;
  return p;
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

bool portOpen() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u_short>(std::stoi(gPort)));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool open = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  closesocket(s);
  return open;
}

bool waitFor(const std::function<bool()>& done, double limitMs, DWORD stepMs = 1) {
  const double end = nowMs() + limitMs;
  while (!done()) {
    if (nowMs() > end) return false;
    Sleep(stepMs);
  }
  return true;
}

const std::wstring& environment() {
  static const std::wstring env = launcherEnvironment();
  return env;
}

std::wstring browserLog() {
  return gWork + L"\\pf86\\Microsoft\\Edge\\Application\\msedge.exe.log";
}

Process startLauncher(const std::wstring& args) {
  return start(gInstall + L"\\VORNA Accounting.exe", args, &environment(), gInstall);
}

void stopLauncher(Process& primary) {
  Process stop = startLauncher(L"--stop");
  stop.wait(30000);
  stop.close();
  if (!primary.wait(15000)) TerminateProcess(primary.h, 1);
  primary.close();
}

// Time to start and end a program that does nothing.
double trivialStartMs() {
  const double t0 = nowMs();
  Process p = start(gTrivial, L"");
  p.wait(INFINITE);
  p.close();
  return nowMs() - t0;
}

// Time from the start of the floor program until its window exists.
double bareWindowMs() {
  const double t0 = nowMs();
  Process bare = start(gBare, L"");
  waitFor([&] { return windowOf(bare.pid, L"BareLoop"); }, 30000);
  const double t = nowMs() - t0;
  TerminateProcess(bare.h, 0);
  bare.close();
  return t;
}

void setUp() {
  gInstall = gWork + L"\\install";
  for (const std::wstring& d :
       {gWork, gInstall, gInstall + L"\\runtime", gWork + L"\\pf86", gWork + L"\\pf86\\Microsoft",
        gWork + L"\\pf86\\Microsoft\\Edge", gWork + L"\\pf86\\Microsoft\\Edge\\Application",
        gWork + L"\\pf64", gWork + L"\\local"})
    CreateDirectoryW(d.c_str(), nullptr);
  CopyFileW(gLauncher.c_str(), (gInstall + L"\\VORNA Accounting.exe").c_str(), FALSE);
  CopyFileW((gStandins + L"\\server_standin.exe").c_str(),
            (gInstall + L"\\runtime\\node.exe").c_str(), FALSE);
  CopyFileW((gStandins + L"\\recorder.exe").c_str(),
            (gWork + L"\\pf86\\Microsoft\\Edge\\Application\\msedge.exe").c_str(), FALSE);
  writeFile(gInstall + L"\\run.js", "listen\n");
  writeFile(gInstall + L"\\backup.js", "copy\nexit 0\n");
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

std::string readAll(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return {};
  std::string out;
  char buf[4096];
  DWORD n;
  while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n) out.append(buf, n);
  CloseHandle(f);
  return out;
}

// The Linux process that runs a Windows program under Wine, found by its
// command line in /proc (seen as Z:\proc): Wine's GetProcessTimes for
// another process does not move, so CPU time is read where Linux keeps it.
std::wstring linuxProc(const std::wstring& exe) {
  std::string want(exe.begin(), exe.end());
  for (auto& c : want) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(L"Z:\\proc\\*", &fd);
  std::wstring found;
  if (h == INVALID_HANDLE_VALUE) return found;
  do {
    if (fd.cFileName[0] < L'0' || fd.cFileName[0] > L'9') continue;
    const std::wstring dir = std::wstring(L"Z:\\proc\\") + fd.cFileName;
    std::string cmd = readAll(dir + L"\\cmdline");
    cmd = cmd.substr(0, cmd.find('\0'));
    for (auto& c : cmd) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (cmd == want) found = dir;
  } while (found.empty() && FindNextFileW(h, &fd));
  FindClose(h);
  return found;
}

// User and system time of the process, all its threads, in ms (USER_HZ 100).
double cpuMs(const std::wstring& proc) {
  const std::string stat = readAll(proc + L"\\stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  // Fields after the command's ")": state is field 3; utime and stime are 14 and 15.
  unsigned long long utime = 0, stime = 0;
  std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
              &utime, &stime);
  return static_cast<double>(utime + stime) * 10.0;
}

// A number from /proc/<pid>/status, such as "Threads" or "RssAnon" (in kB).
double statusValue(const std::wstring& proc, const char* key) {
  const std::string status = readAll(proc + L"\\status");
  const std::size_t at = status.find(std::string("\n") + key + ":");
  if (at == std::string::npos) return -1;
  return std::atof(status.c_str() + at + std::strlen(key) + 2);
}

void idle(int runs, int seconds) {
  std::vector<double> cpu, cpuFloor, priv, privFloor, anon, anonFloor, threads, threadsFloor,
      privThreaded;
  for (int r = 0; r < runs; ++r) {
    Process primary = startLauncher(L"--background");
    Process bare = start(gBare, L"");
    if (!primary || !bare || !waitFor(portOpen, 30000, 20)) {
      std::printf("idle: the launcher's server did not answer\n");
      return;
    }
    Sleep(3000);  // past the start: the tray is up, the server answers
    const std::wstring lp = linuxProc(gInstall + L"\\VORNA Accounting.exe");
    const std::wstring bp = linuxProc(gBare);
    if (lp.empty() || bp.empty()) {
      std::printf("idle: the Linux processes were not found in /proc\n");
      return;
    }
    // The same loop with as many threads as the launcher has.
    const int launcherThreads = static_cast<int>(statusValue(lp, "Threads"));
    Process threaded = start(gBare, std::to_wstring(std::max(1, launcherThreads) - 1));
    const double c0 = cpuMs(lp), f0 = cpuMs(bp);
    Sleep(static_cast<DWORD>(seconds) * 1000);
    cpu.push_back(cpuMs(lp) - c0);
    cpuFloor.push_back(cpuMs(bp) - f0);
    PROCESS_MEMORY_COUNTERS m{}, mf{};
    GetProcessMemoryInfo(primary.h, &m, sizeof m);
    GetProcessMemoryInfo(bare.h, &mf, sizeof mf);
    priv.push_back(m.PagefileUsage / 1048576.0);
    privFloor.push_back(mf.PagefileUsage / 1048576.0);
    PROCESS_MEMORY_COUNTERS mt{};
    GetProcessMemoryInfo(threaded.h, &mt, sizeof mt);
    privThreaded.push_back(mt.PagefileUsage / 1048576.0);
    TerminateProcess(threaded.h, 0);
    threaded.close();
    anon.push_back(statusValue(lp, "RssAnon") / 1024.0);
    anonFloor.push_back(statusValue(bp, "RssAnon") / 1024.0);
    threads.push_back(statusValue(lp, "Threads"));
    threadsFloor.push_back(statusValue(bp, "Threads"));
    TerminateProcess(bare.h, 0);
    bare.close();
    stopLauncher(primary);
  }
  char name[64];
  std::snprintf(name, sizeof name, "idle CPU over %d s", seconds);
  report(name, cpu, "ms", cpuFloor, "message loop");
  report("idle private memory (PagefileUsage)", priv, "MiB", privFloor, "message loop");
  report("idle anonymous resident (RssAnon)", anon, "MiB", anonFloor, "message loop");
  report("threads of the Linux process", threads, "", threadsFloor, "message loop");
  report("  the same, floor with as many threads", priv, "MiB", privThreaded, "loop + threads");
}

void second(int runs) {
  Process primary = startLauncher(L"--background");
  if (!primary || !waitFor(portOpen, 30000, 20)) {
    std::printf("second: the launcher's server did not answer\n");
    return;
  }
  Sleep(1000);
  std::vector<double> ms, floor;
  for (int r = 0; r < runs; ++r) {
    const long long before = fileSize(browserLog());
    const double t0 = nowMs();
    Process again = startLauncher(L"");
    const bool seen = waitFor([&] { return fileSize(browserLog()) > before; }, 30000);
    const double t1 = nowMs();
    again.wait(10000);
    again.close();
    if (seen) ms.push_back(t1 - t0);
    floor.push_back(trivialStartMs());
    Sleep(300);
  }
  stopLauncher(primary);
  report("second start to browser start", ms, "ms", floor, "trivial program");
}

// The stand-in server started alone: from its start until it listens.
double serverListenMs() {
  std::wstring env = L"PORT=" + wide(gPort) + L'\0' + L"HOST=127.0.0.1" + L'\0';
  wchar_t* own = GetEnvironmentStringsW();
  for (const wchar_t* p = own; *p; p += wcslen(p) + 1) env += std::wstring(p) + L'\0';
  FreeEnvironmentStringsW(own);
  env += L'\0';
  const double t0 = nowMs();
  Process server =
      start(gInstall + L"\\runtime\\node.exe", L"\"" + gInstall + L"\\run.js\"", &env, gInstall);
  waitFor(portOpen, 30000);
  const double t = nowMs() - t0;
  TerminateProcess(server.h, 0);
  server.wait(5000);
  server.close();
  waitFor([] { return !portOpen(); }, 5000);
  return t;
}

void cold(int runs) {
  std::vector<double> ms, listen, trivial, serverStart, trayUp, bareUp;
  const std::wstring marks = gInstall + L"\\run.js.marks";
  writeFile(gInstall + L"\\run.js", "mark started\nlisten\n");
  for (int r = 0; r < runs; ++r) {
    listen.push_back(serverListenMs());
    DeleteFileW(marks.c_str());
    const long long before = fileSize(browserLog());
    const double t0 = nowMs();
    double tServer = -1, tTray = -1;
    Process primary = startLauncher(L"");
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
  writeFile(gInstall + L"\\run.js", "listen\n");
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
    Process primary = startLauncher(L"--background");
    if (!primary || !waitFor(portOpen, 30000, 20)) {
      std::printf("stop: the launcher's server did not answer\n");
      return;
    }
    Sleep(1000);
    const double t0 = nowMs();
    Process s = startLauncher(L"--stop");
    double tPort = -1, tPrimary = -1;
    waitFor(
        [&] {
          if (tPort < 0 && !portOpen()) tPort = nowMs() - t0;
          if (tPrimary < 0 && primary.wait(0)) tPrimary = nowMs() - t0;
          return tPort >= 0 && tPrimary >= 0;
        },
        30000);
    s.wait(30000);
    stopper.push_back(nowMs() - t0);
    port.push_back(tPort);
    ended.push_back(tPrimary);
    s.close();
    primary.close();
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
  gLauncher = argv[1];
  gStandins = argv[2];
  gPort = std::string(argv[3], argv[3] + wcslen(argv[3]));
  gWork = argv[4];
  gBare = argv[5];
  gTrivial = argv[6];
  const int runs = argc > 7 ? _wtoi(argv[7]) : 5;
  const int idleSeconds = argc > 8 ? _wtoi(argv[8]) : 20;
  const int idleRuns = argc > 9 ? _wtoi(argv[9]) : 3;
  WSADATA d;
  WSAStartup(MAKEWORD(2, 2), &d);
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
