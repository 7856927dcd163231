// A soak of a primary launcher under Wine that tells a leak of the launcher
// from the memory Wine's own Linux side keeps. A "--background" primary with
// the real server goes through rounds of second starts (each until the
// browser stand-in has started), "--backup" runs and server crashes (the node
// child killed from outside), every box closed with OK. After each round and
// a quiet phase it reads the primary's threads, handles, GDI objects and
// windows inside Wine, and RssAnon of its Linux process, beside a floor
// program that makes the same calls for the same events in the same run.
//
// From the end of the first round to the end of the last, threads, handles,
// GDI objects and windows must not grow, and RssAnon must grow no more than
// the floor's plus 512 KiB: the soak then prints PASS, else FAIL (exit 1).
//
// soak <install dir> <standins dir> <pool_floor.exe> <port> <floor port> <work dir>
//      <rounds> <second starts> <backups> <crashes>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "platform/text.h"
#include "platform/unicode.h"
#include "process_figures.h"
#include "soak_verdict.h"

namespace {

using vorna::test::Proc;
using vorna::platform::toUtf8;
using vorna::platform::toWide;
namespace test = vorna::test;
namespace bench = vorna::bench;
using namespace std::chrono_literals;

struct Settings {
  std::string install, standins, floorExe, port, floorPort, work;
  int rounds = 5, seconds = 300, backups = 30, crashes = 15;
};
Settings gS;

std::string launcherPath() { return gS.install + "\\VORNA Accounting.exe"; }
std::string browserLog() { return gS.work + "\\pf86\\Microsoft\\Edge\\Application\\msedge.exe.log"; }
std::string floorBrowserLog() { return gS.work + "\\floor\\browser.exe.log"; }
std::wstring floorOpenEvent() { return L"Local\\VornaSoakFloorOpen-" + toWide(gS.floorPort); }

double nowMs() { return static_cast<double>(GetTickCount64()); }

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::size_t fileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExW(toWide(path).c_str(), GetFileExInfoStandard, &a)) return 0;
  return a.nFileSizeLow;
}

bool waitFor(const std::function<bool()>& done, test::Ms limit) {
  return test::waitUntil(done, limit, 5ms);
}

// The launcher's world: program folders that hold only the browser stand-in
// (Wine resets ProgramFiles from ProgramW6432, so both are given), and a PATH
// whose first folder holds an explorer.exe stand-in for the backup's
// "explorer.exe /select,".
test::EnvChanges launcherEnvironment() {
  wchar_t path[32768];
  const DWORD n = GetEnvironmentVariableW(L"PATH", path, 32768);
  return {{"ProgramFiles(x86)", gS.work + "\\pf86"},
          {"ProgramFiles", gS.work + "\\pf64"},
          {"ProgramW6432", gS.work + "\\pf64"},
          {"LOCALAPPDATA", gS.work + "\\local"},
          {"PATH", gS.work + "\\bin;" + toUtf8(std::wstring(path, n < 32768 ? n : 0))}};
}

Proc startLauncher(const std::vector<std::string>& args) {
  return test::start(launcherPath(), args, launcherEnvironment(), gS.install);
}

// The backups go to a Documents folder of the soak's own, and the user's
// setting comes back at the end.
class DocumentsFolder {
 public:
  explicit DocumentsFolder(const std::string& dir) {
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                        nullptr, &key_, nullptr) != ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    DWORD size = 0;
    had_ = RegQueryValueExW(key_, L"Personal", nullptr, &type_, nullptr, &size) == ERROR_SUCCESS;
    if (had_) {
      old_.resize(size);
      RegQueryValueExW(key_, L"Personal", nullptr, &type_, old_.data(), &size);
    }
    const std::wstring w = toWide(dir);
    RegSetValueExW(key_, L"Personal", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                   static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
  }
  ~DocumentsFolder() {
    if (!key_) return;
    if (had_)
      RegSetValueExW(key_, L"Personal", 0, type_, old_.data(), static_cast<DWORD>(old_.size()));
    else
      RegDeleteValueW(key_, L"Personal");
    RegCloseKey(key_);
  }
  DocumentsFolder(const DocumentsFolder&) = delete;
  DocumentsFolder& operator=(const DocumentsFolder&) = delete;

 private:
  static constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  HKEY key_ = nullptr;
  bool had_ = false;
  DWORD type_ = REG_EXPAND_SZ;
  std::vector<BYTE> old_;
};

// A child of the process whose image file is named name (the server).
DWORD childNamed(DWORD parent, const wchar_t* name) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W pe{};
  pe.dwSize = sizeof pe;
  DWORD found = 0;
  for (BOOL ok = Process32FirstW(snap, &pe); ok && !found; ok = Process32NextW(snap, &pe))
    if (pe.th32ParentProcessID == parent && _wcsicmp(pe.szExeFile, name) == 0)
      found = pe.th32ProcessID;
  CloseHandle(snap);
  return found;
}

// What went wrong in a round, by kind; the soak fails on any of them.
struct Misses {
  int browser = 0, floorBrowser = 0, backup = 0, crash = 0, floorCrash = 0, strayBoxes = 0;
  int total() const { return browser + floorBrowser + backup + crash + floorCrash + strayBoxes; }
};

struct Program {
  Proc proc;
  std::string linux;  // Z:\proc\<pid>
};

// Any box of the primary that no event of the soak asked for.
void closeStrayBoxes(const Program& primary, const Program& floor, Misses& miss) {
  miss.strayBoxes += test::closeMessageBoxes(primary.proc.pid);
  miss.strayBoxes += test::closeMessageBoxes(floor.proc.pid);
}

// A second start and, at the same moment, the floor's "open": each until its
// browser stand-in has started.
double secondStart(HANDLE floorOpen, Misses& miss) {
  const std::size_t before = fileSize(browserLog()), floorBefore = fileSize(floorBrowserLog());
  const double t0 = nowMs();
  Proc again = startLauncher({});
  SetEvent(floorOpen);
  if (!waitFor([&] { return fileSize(browserLog()) > before; }, 60s)) ++miss.browser;
  const double ms = nowMs() - t0;
  if (!waitFor([&] { return fileSize(floorBrowserLog()) > floorBefore; }, 60s)) ++miss.floorBrowser;
  if (!again.waitExit(10s)) again.kill();
  return ms;
}

double backup(Misses& miss) {
  const double t0 = nowMs();
  Proc run = startLauncher({"--backup"});
  HWND box = run ? test::waitMessageBox(run.pid, 120s) : nullptr;
  if (!box || test::boxText(box).rfind("Backup saved:", 0) != 0) ++miss.backup;
  if (box) test::pressOk(box);
  if (!run.waitExit(30s)) {
    ++miss.backup;
    run.kill();
  }
  return nowMs() - t0;
}

// Kills the server child from outside and closes the box that reports it.
bool crash(DWORD parent, const wchar_t* serverName, const char* boxWords) {
  const DWORD pid = childNamed(parent, serverName);
  if (!pid) return false;
  vorna::platform::UniqueHandle server(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  if (!server || !TerminateProcess(server.get(), 1)) return false;
  WaitForSingleObject(server.get(), 10000);
  HWND box = test::waitMessageBox(parent, 30s);
  if (!box) return false;
  const bool expected = test::boxText(box).find(boxWords) != std::string::npos;
  test::pressOk(box);
  return expected;
}

using Figures = bench::RoundFigures;

Figures read(const Program& p) {
  Figures f;
  f.threads = bench::threadCount(p.proc.pid);
  f.handles = bench::handleCount(p.proc.pid);
  f.gdi = bench::gdiObjects(p.proc.process.get());
  f.windows = bench::windowCount(p.proc.pid);
  f.rssAnonKiB = bench::statusValue(p.linux, "RssAnon");
  f.linuxThreads = bench::statusValue(p.linux, "Threads");
  f.privateKiB = bench::privateCommitKiB(p.proc.process.get());
  return f;
}

// The median of each figure over a few readings a moment apart.
Figures settledReading(const Program& p) {
  std::vector<double> t, h, g, w, r, l, v;
  for (int i = 0; i < 5; ++i) {
    const Figures f = read(p);
    t.push_back(f.threads);
    h.push_back(f.handles);
    g.push_back(f.gdi);
    w.push_back(f.windows);
    r.push_back(f.rssAnonKiB);
    l.push_back(f.linuxThreads);
    v.push_back(f.privateKiB);
    Sleep(200);
  }
  return {median(t), median(h), median(g), median(w), median(r), median(l), median(v)};
}

// Waits until the work of the round has died down: past the thread pool's
// idle time-out (its threads leave after a few idle seconds), then until
// neither program's thread count has moved for 3 s (at most 60 s).
void quietPhase(const Program& primary, const Program& floor) {
  Sleep(6000);
  int lastP = -2, lastF = -2, still = 0;
  for (int i = 0; i < 120 && still < 6; ++i) {
    const int p = bench::threadCount(primary.proc.pid), f = bench::threadCount(floor.proc.pid);
    still = (p == lastP && f == lastF) ? still + 1 : 0;
    lastP = p;
    lastF = f;
    Sleep(500);
  }
}

void printFigures(const char* who, const Figures& f) {
  std::printf("  %-8s threads %3.0f (Linux %3.0f)  handles %4.0f  GDI objects %4.0f  windows %3.0f  RssAnon %8.0f KiB  (private commit %8.0f KiB)\n",
              who, f.threads, f.linuxThreads, f.handles, f.gdi, f.windows, f.rssAnonKiB, f.privateKiB);
}

int filesIn(const std::string& dir) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(toWide(dir + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return 0;
  int n = 0;
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++n;
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return n;
}

// Lines of the log that hold the text.
int logCount(const std::string& log, const std::string& text) {
  int n = 0;
  for (const std::string& line : test::splitLines(test::readFile(log).value_or(std::string())))
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

void setUp() {
  const std::string edge = gS.work + "\\pf86\\Microsoft\\Edge\\Application";
  for (const std::string& d : {edge, gS.work + "\\pf64", gS.work + "\\local", gS.work + "\\bin",
                               gS.work + "\\docs", gS.work + "\\floor"})
    test::makeDirs(d);
  const std::string browser = gS.standins + "\\recorder.exe";
  test::copyFile(browser, edge + "\\msedge.exe");
  test::copyFile(browser, gS.work + "\\bin\\explorer.exe");
  test::copyFile(browser, gS.work + "\\floor\\browser.exe");
  test::writeFile(gS.work + "\\floor\\run.js", "listen\n");
}

int soak() {
  setUp();
  DocumentsFolder documents(gS.work + "\\docs");
  if (test::portOpen(gS.port) || test::portOpen(gS.floorPort)) {
    std::printf("port %s or %s is taken: stop whatever listens there first\n", gS.port.c_str(),
                gS.floorPort.c_str());
    return 1;
  }
  Program primary{startLauncher({"--background"}), {}};
  // Found now, while the primary is the only process of its image.
  if (primary.proc) waitFor([&] { return !(primary.linux = bench::linuxProc(launcherPath())).empty(); }, 10s);
  vorna::platform::UniqueHandle floorOpen(CreateEventW(nullptr, FALSE, FALSE, floorOpenEvent().c_str()));
  Program floor{test::start(gS.floorExe,
                            {gS.work + "\\floor\\browser.exe", gS.standins + "\\server_standin.exe",
                             gS.work + "\\floor\\run.js", gS.floorPort, toUtf8(floorOpenEvent())}),
                {}};
  if (floor.proc) waitFor([&] { return !(floor.linux = bench::linuxProc(gS.floorExe)).empty(); }, 10s);
  if (!primary.proc || !floor.proc || primary.linux.empty() || floor.linux.empty() ||
      !waitFor([] { return test::portOpen(gS.port); }, 90s)) {
    std::printf("the primary or the floor did not start (or the server never answered)\n");
    if (primary.proc) primary.proc.kill();
    if (floor.proc) floor.proc.kill();
    return 1;
  }

  std::printf("soak: %d rounds of %d second starts, %d --backup runs and %d server crashes\n",
              gS.rounds, gS.seconds, gS.backups, gS.crashes);
  std::vector<Figures> mine, floors;
  int missed = 0;
  for (int r = 0; r < gS.rounds; ++r) {
    Misses miss;
    std::vector<double> secondMs, backupMs;
    const double t0 = nowMs();
    for (int i = 0; i < gS.seconds; ++i) {
      // The backups and crashes spread over the round, each before a second
      // start, so the last second start of a round restarts a crashed server.
      const auto due = [&](int n) { return i * n / gS.seconds != (i + 1) * n / gS.seconds; };
      if (due(gS.backups)) backupMs.push_back(backup(miss));
      if (due(gS.crashes)) {
        if (!crash(primary.proc.pid, L"node.exe", "stopped unexpectedly")) ++miss.crash;
        if (!crash(floor.proc.pid, L"server_standin.exe", "stopped")) ++miss.floorCrash;
      }
      secondMs.push_back(secondStart(floorOpen.get(), miss));
      closeStrayBoxes(primary, floor, miss);
    }
    const double busyS = (nowMs() - t0) / 1000.0;
    quietPhase(primary, floor);
    closeStrayBoxes(primary, floor, miss);
    mine.push_back(settledReading(primary));
    floors.push_back(settledReading(floor));
    std::printf("round %d: %.0f s (second start %.0f ms, backup %.0f ms, medians)", r + 1, busyS,
                median(secondMs), median(backupMs));
    if (miss.total())
      std::printf("  MISSED browser %d, floor browser %d, backup %d, crash %d, floor crash %d, stray boxes %d",
                  miss.browser, miss.floorBrowser, miss.backup, miss.crash, miss.floorCrash,
                  miss.strayBoxes);
    std::printf("\n");
    printFigures("primary", mine.back());
    printFigures("floor", floors.back());
    std::fflush(stdout);
    missed += miss.total();
    if (!primary.proc.running()) {
      std::printf("the primary ended during the soak\n");
      break;
    }
  }

  Proc stop = startLauncher({"--stop"});
  stop.waitExit(30s);
  if (!primary.proc.waitExit(15s)) primary.proc.kill();
  floor.proc.kill();
  floor.proc.waitExit(5s);

  std::printf("backups in the Documents folder: %d files; the launcher's copy in place of backup.js: %d times\n",
              filesIn(gS.work + "\\docs\\VORNA Accounting Backups"),
              logCount(gS.install + "\\data\\launcher.log", "backup.js failed"));
  const Figures &a = mine.front(), &b = mine.back(), &fa = floors.front(), &fb = floors.back();
  const double floorRss = fb.rssAnonKiB - fa.rssAnonKiB;
  std::printf("from the end of round 1 to the end of round %zu:\n", mine.size());
  std::printf("  primary: threads %+.0f, handles %+.0f, GDI objects %+.0f, windows %+.0f, RssAnon %+.0f KiB, private commit %+.0f KiB\n",
              b.threads - a.threads, b.handles - a.handles, b.gdi - a.gdi, b.windows - a.windows,
              b.rssAnonKiB - a.rssAnonKiB, b.privateKiB - a.privateKiB);
  std::printf("  floor:   threads %+.0f, handles %+.0f, GDI objects %+.0f, windows %+.0f, RssAnon %+.0f KiB, private commit %+.0f KiB\n",
              fb.threads - fa.threads, fb.handles - fa.handles, fb.gdi - fa.gdi,
              fb.windows - fa.windows, floorRss, fb.privateKiB - fa.privateKiB);
  const bench::SoakVerdict v = bench::judgeSoak(a, b, fa, fb);
  const bool pass = v.pass() && missed == 0 && static_cast<int>(mine.size()) == gS.rounds &&
                    gS.rounds >= 2;
  std::printf("soak %s: counts %s, RssAnon %+.0f KiB against at most %+.0f KiB (floor %+.0f + %.0f)%s%s%s\n",
              pass ? "PASS" : "FAIL", v.countsFlat ? "flat" : "GREW", v.rssGrowthKiB, v.allowedKiB,
              floorRss, bench::kRssSlackKiB, v.readable ? "" : ", a figure could not be read",
              missed ? ", events were missed" : "", gS.rounds < 2 ? ", fewer than 2 rounds" : "");
  return pass ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 11) {
    std::fprintf(stderr,
                 "usage: soak <install> <standins> <pool_floor.exe> <port> <floor port> <work> "
                 "<rounds> <second starts> <backups> <crashes>\n");
    return 2;
  }
  gS.install = toUtf8(argv[1]);
  gS.standins = toUtf8(argv[2]);
  gS.floorExe = toUtf8(argv[3]);
  gS.port = toUtf8(argv[4]);
  gS.floorPort = toUtf8(argv[5]);
  gS.work = toUtf8(argv[6]);
  gS.rounds = std::max(1, _wtoi(argv[7]));
  gS.seconds = std::max(1, _wtoi(argv[8]));
  gS.backups = _wtoi(argv[9]);
  gS.crashes = _wtoi(argv[10]);
  return soak();
}
