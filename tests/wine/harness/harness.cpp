#include "harness/harness.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/socket.h"
#include "platform/text.h"
#include "server/command_line.h"
#include "server/wait_port.h"

namespace vorna::test {

using platform::toUtf8;
using platform::toWide;
using platform::UniqueFile;
using platform::UniqueHandle;

namespace {

// An unset variable and an empty one both give an empty string, so one empty() check in a caller
// covers both.
std::string env(const char* name) {
  const wchar_t* v = _wgetenv(toWide(name).c_str());
  return v ? toUtf8(v) : std::string();
}

// Two digits make one byte: "4142" gives "AB". A lone last digit is dropped, and a pair that does
// not start as a hex number makes std::stoi throw.
std::string fromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Builds the form CreateProcessW takes with CREATE_UNICODE_ENVIRONMENT: NAME=value strings, each
// closed by a null, and one more null after the last. Upper-cased keys match names regardless of
// case, as Windows does, so a change to "path" replaces an inherited "Path" instead of adding a
// second one.
std::wstring envBlock(const EnvChanges& changes) {
  std::map<std::wstring, std::wstring> vars;  // keyed by upper-cased name
  std::vector<std::wstring> order;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
    std::wstring entry = p;
    // Windows keeps entries such as "=C:=C:\dir", whose name itself starts with "=". Searching
    // from 1 finds the second "=" and gives the name "=C:"; from 0 these entries would all share
    // an empty name.
    const auto eq = entry.find(L'=', 1);
    std::wstring name = entry.substr(0, eq);
    std::wstring key = name;
    for (auto& c : key) c = towupper(c);
    if (!vars.count(key)) order.push_back(key);
    vars[key] = entry;
  }
  FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : changes) {
    std::wstring key = toWide(name);
    for (auto& c : key) c = towupper(c);
    if (value) {
      if (!vars.count(key)) order.push_back(key);
      vars[key] = toWide(name) + L"=" + toWide(*value);
    } else {
      vars.erase(key);
    }
  }
  std::wstring out;
  for (const auto& key : order) {
    auto it = vars.find(key);
    // A removed variable still has its key in order, but no entry in vars.
    if (it == vars.end()) continue;
    out += it->second;
    out += L'\0';
  }
  out += L'\0';
  return out;
}

std::once_flag wsaOnce;
// Winsock must be up before bindLoopback calls socket(). The flag makes this happen once even with
// several threads, and it stays up until the process ends.
void wsaUp() {
  std::call_once(wsaOnce, [] {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  });
}

}  // namespace

// ---- the test's world ----
std::string windowsPath(const std::string& linuxPath) {
  // "C:\x" has its colon at index 1 and is returned as it is; "/tmp/a" becomes "Z:\tmp\a".
  if (linuxPath.size() > 1 && linuxPath[1] == ':') return linuxPath;  // already Windows
  std::string out = "Z:";
  for (char c : linuxPath) out += (c == '/') ? '\\' : c;
  return out;
}
std::string launcherExe() { return windowsPath(env("VORNA_TEST_LAUNCHER")); }
std::string standinsDir() { return windowsPath(env("VORNA_TEST_STANDINS")); }
std::string tempRoot() {
  std::string t = env("VORNA_TEST_TMP");
  if (t.empty()) {
    wchar_t buf[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, buf);
    // GetTempPathW ends its result with a backslash, so the folder name follows directly.
    t = toUtf8(buf) + "vorna-tests";
  }
  t = windowsPath(t);
  // Made on every call, so a caller can create files or folders below it at once.
  makeDirs(t);
  return t;
}
std::string testPort() {
  std::string p = env("VORNA_TEST_PORT");
  return p.empty() ? "3000" : p;
}
std::string testAppName() {
  std::string h = env("VORNA_TEST_APP_NAME_HEX");
  return h.empty() ? "VORNA Accounting" : fromHex(h);
}
std::string testVersion() {
  std::string v = env("VORNA_TEST_VERSION");
  return v.empty() ? "10.98" : v;
}
std::string testUrl() { return "http://localhost:" + testPort(); }

// ---- files ----
bool fileExists(const std::string& path) {
  // True for a folder as well as a file.
  return GetFileAttributesW(toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// nullopt means the file could not be opened; an empty file gives an empty string. A read that
// fails midway ends the loop, and what was read so far is returned.
std::optional<std::string> readFile(const std::string& path) {
  // Sharing read, write and delete lets a log be read while its writer still has it open, and does
  // not stop others from writing to, renaming or deleting it meanwhile.
  UniqueFile f(CreateFileW(toWide(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return std::nullopt;
  std::string out;
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(f.get(), buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  return out;
}

bool writeFile(const std::string& path, const std::string& content) {
  UniqueFile f(CreateFileW(toWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return false;
  DWORD n = 0;
  // A write that stores fewer bytes than asked counts as a failure too.
  return WriteFile(f.get(), content.data(), static_cast<DWORD>(content.size()), &n, nullptr) &&
         n == content.size();
}

bool copyFile(const std::string& from, const std::string& to) {
  // FALSE lets the copy replace an existing file.
  return CopyFileW(toWide(from).c_str(), toWide(to).c_str(), FALSE) != 0;
}

// Creates the parents first: "Z:\a\b" makes "Z:\a", then "Z:\a\b". Starting at 3 skips the drive
// and its backslash, so the path must be absolute with a drive letter. A folder that exists
// already just makes its call fail, which is ignored.
void makeDirs(const std::string& path) {
  std::wstring w = toWide(path);
  for (std::size_t i = 3; i <= w.size(); ++i)
    if (i == w.size() || w[i] == L'\\') CreateDirectoryW(w.substr(0, i).c_str(), nullptr);
}

// Works from the leaves up, since RemoveDirectoryW takes only an empty folder. A path that does
// not exist is no error, so callers also use this to clear a place before filling it.
void removeTree(const std::string& path) {
  std::wstring w = toWide(path);
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((w + L"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring n = fd.cFileName;
      if (n == L"." || n == L"..") continue;
      std::wstring child = w + L"\\" + n;
      // DeleteFileW refuses a read-only file, so the attribute is cleared first.
      SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) removeTree(toUtf8(child));
      else DeleteFileW(child.c_str());
    } while (FindNextFileW(h, &fd));
    // The search handle holds the folder open and must be closed before the folder is removed
    // below.
    FindClose(h);
  }
  SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(w.c_str());
}

// "a\n\nb\n" gives "a", "" and "b": empty lines inside the text are kept. A "\r" before the break
// stays in the line.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// ---- processes ----
bool Proc::waitExit(Ms timeout) const {
  return WaitForSingleObject(process.get(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}
// A zero time-out only asks for the state: a process handle is signalled once the process has
// ended.
bool Proc::running() const { return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT; }
DWORD Proc::exitCode() const {
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return code;
}
// TerminateProcess returns before the process is gone. The wait, at most 5 s, gives it time to let
// go of its files, so that a caller can delete them.
void Proc::kill() const {
  if (running()) TerminateProcess(process.get(), 99);
  WaitForSingleObject(process.get(), 5000);
}

BOOL createProcess(const wchar_t* app, wchar_t* cmd, BOOL inheritHandles, DWORD flags, void* environment,
                   const wchar_t* cwd, STARTUPINFOW* si, PROCESS_INFORMATION* pi) {
  // CreateProcessW may write to the command line: every try gets the original.
  const std::wstring original = cmd ? cmd : L"";
  // Only ERROR_INTERNAL_ERROR is tried again, five times in all with 200 ms between, so the pauses
  // add at most 800 ms to a failure.
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(app, cmd, nullptr, nullptr, inheritHandles, flags, environment, cwd, si, pi))
      return TRUE;
    const DWORD error = GetLastError();
    // Returning straight away leaves the thread's last error as CreateProcessW set it, for the
    // caller to read.
    if (error != ERROR_INTERNAL_ERROR || attempt == 5) return FALSE;
    if (cmd) std::copy(original.begin(), original.end(), cmd);
    Sleep(200);
    SetLastError(error);
  }
}

Proc start(const std::string& exe, const std::vector<std::string>& args, const EnvChanges& env,
           const std::string& cwd) {
  std::wstring cmd = toWide(commandLine(exe, args));
  std::wstring block = envBlock(env);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring wcwd = toWide(cwd);
  // No handles are inherited, so the new program cannot hold the test's sockets or files open. An
  // empty cwd becomes null, which gives it the test's own current folder.
  if (!createProcess(toWide(exe).c_str(), cmd.data(), FALSE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                     cwd.empty() ? nullptr : wcwd.c_str(), &si, &pi))
    return {};
  CloseHandle(pi.hThread);
  Proc p;
  // Proc now owns the process handle. While it is open, Windows does not give the pid to another
  // process.
  p.process.reset(pi.hProcess);
  p.pid = pi.dwProcessId;
  return p;
}

// nullopt also stands for a program that could not be started. One that overruns its time is
// killed before the return.
std::optional<DWORD> runToEnd(const std::string& exe, const std::vector<std::string>& args,
                              const EnvChanges& env, Ms timeout) {
  Proc p = start(exe, args, env);
  if (!p) return std::nullopt;
  if (!p.waitExit(timeout)) {
    p.kill();
    return std::nullopt;
  }
  return p.exitCode();
}

std::string imagePath(DWORD pid) {
  UniqueHandle h(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!h) return {};
  wchar_t buf[32768];
  // In: the buffer's size in characters. Out: the length of the path without its null.
  DWORD n = 32768;
  if (!QueryFullProcessImageNameW(h.get(), 0, buf, &n)) return {};
  return toUtf8(std::wstring(buf, n));
}

std::vector<DWORD> processesUnder(const std::string& folder) {
  std::vector<DWORD> pids;
  // The closing backslash keeps a folder "C:\a" from matching "C:\ab\x.exe".
  std::string prefix = folder + "\\";
  for (auto& c : prefix) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // CreateToolhelp32Snapshot reports failure as INVALID_HANDLE_VALUE, like CreateFileW, and not as
  // null, like OpenProcess.
  UniqueFile snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) return pids;
  PROCESSENTRY32W pe{};
  // Process32FirstW fails unless the size is set beforehand.
  pe.dwSize = sizeof pe;
  for (BOOL ok = Process32FirstW(snap.get(), &pe); ok; ok = Process32NextW(snap.get(), &pe)) {
    std::string img = imagePath(pe.th32ProcessID);
    for (auto& c : img) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // A process whose path could not be read has an empty img and is left out.
    if (!img.empty() && img.rfind(prefix, 0) == 0) pids.push_back(pe.th32ProcessID);
  }
  return pids;
}

void killProcessesUnder(const std::string& folder) {
  // A process may start another between the listing and its own end, so the list is taken afresh,
  // up to three times. Nothing is checked after the last round; Install's destructor does its own
  // waiting for that reason.
  for (int round = 0; round < 3; ++round) {
    auto pids = processesUnder(folder);
    if (pids.empty()) return;
    for (DWORD pid : pids) {
      // SYNCHRONIZE is needed for the wait below, PROCESS_TERMINATE for ending the process.
      UniqueHandle h(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
      if (!h) continue;
      TerminateProcess(h.get(), 99);
      WaitForSingleObject(h.get(), 5000);
    }
  }
}

// ---- waiting ----
bool waitUntil(const std::function<bool()>& condition, Ms timeout, Ms step) {
  // The condition is tried before the clock is read, so it runs at least once even with a zero
  // time-out, and once more after the sleep that passes the deadline. The call can therefore last
  // longer than timeout by one step and the condition's own time.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
}

// ---- named objects ----
bool eventExists(const std::string& name) {
  // Opens and never creates, so asking does not bring the event into being. The handle closes on
  // return and does not keep the object alive.
  UniqueHandle h(OpenEventW(SYNCHRONIZE, FALSE, toWide(name).c_str()));
  return static_cast<bool>(h);
}
bool mutexExists(const std::string& name) {
  UniqueHandle h(OpenMutexW(SYNCHRONIZE, FALSE, toWide(name).c_str()));
  return static_cast<bool>(h);
}
// With the default name and port, "quit" gives "Local\VORNAAccounting-quit-3000". Beyond the
// "Local\" prefix Windows allows no backslash in an object name.
std::string launcherObjName(const std::string& kind) {
  std::string name = "Local\\";
  for (char c : testAppName())
    if (c != ' ' && c != '\\') name += c;
  return name + "-" + kind + "-" + testPort();
}

// ---- the network ----
bool portOpen(const std::string& port) {
  // Text that parsePort does not accept counts as a closed port, with no connection tried.
  const auto number = parsePort(port);
  return number && platform::tcpConnects(platform::Loopback::ipv4, *number, 400ms);
}

UINT_PTR bindLoopback(const std::string& port, platform::Loopback address) {
  wsaUp();
  const bool v6 = address == platform::Loopback::ipv6;
  SOCKET s = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return ~static_cast<UINT_PTR>(0);
  // The connections that probes made to an earlier holder linger in
  // TIME_WAIT for a minute after it closed, and would refuse the bind. Under
  // Wine this maps to the Unix option, which still refuses a port that
  // another socket listens on.
  const BOOL reuse = TRUE;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
  // Both addresses are filled in whichever is used, because the IPv6 one takes its port from this
  // one.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u_short>(std::stoi(port)));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sockaddr_in6 a6{};
  a6.sin6_family = AF_INET6;
  a6.sin6_port = a.sin_port;
  a6.sin6_addr.s6_addr[15] = 1;  // ::1
  const int bound = v6 ? bind(s, reinterpret_cast<sockaddr*>(&a6), sizeof a6)
                       : bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (bound != 0) {
    closesocket(s);
    return ~static_cast<UINT_PTR>(0);
  }
  return s;
}

// sock_ keeps the value ~0 unless both bind and listen succeed. No error is thrown, so a test must
// ask listening() before relying on the port.
PortHolder::PortHolder(const std::string& port, platform::Loopback address)
    : sock_(~static_cast<UINT_PTR>(0)) {
  const UINT_PTR bound = bindLoopback(port, address);
  if (bound == ~static_cast<UINT_PTR>(0)) return;
  const SOCKET s = static_cast<SOCKET>(bound);
  if (listen(s, 16) != 0) {
    closesocket(s);
    return;
  }
  // The thread below gets a copy of the socket and not this object, so it may outlive the holder.
  sock_ = s;
  // Accept and drop every connection, so probes never fill the backlog.
  std::thread([s] {
    for (;;) {
      SOCKET c = accept(s, nullptr, nullptr);
      // Closing the socket in the destructor makes the waiting accept fail, which is how the
      // detached thread ends.
      if (c == INVALID_SOCKET) return;
      closesocket(c);
    }
  }).detach();
}
PortHolder::~PortHolder() {
  if (listening()) closesocket(static_cast<SOCKET>(sock_));
}

// ---- windows and message boxes ----
namespace {
// Carries the filter in and the matches out through the single LPARAM that EnumWindows passes on.
// An empty cls accepts every class.
struct EnumCtx {
  DWORD pid;
  std::wstring cls;
  std::vector<HWND> found;
};
BOOL CALLBACK enumTop(HWND h, LPARAM lp) {
  auto* ctx = reinterpret_cast<EnumCtx*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  // TRUE means go on with the next window; FALSE would end the enumeration early.
  if (pid != ctx->pid) return TRUE;
  if (!ctx->cls.empty()) {
    wchar_t cls[256];
    if (!GetClassNameW(h, cls, 256) || ctx->cls != cls) return TRUE;
  }
  ctx->found.push_back(h);
  return TRUE;
}
}  // namespace

std::vector<HWND> topWindowsOf(DWORD pid, const std::wstring& className) {
  EnumCtx ctx{pid, className, {}};
  // EnumWindows makes all its callbacks before it returns, so ctx can live on the stack.
  EnumWindows(enumTop, reinterpret_cast<LPARAM>(&ctx));
  return ctx.found;
}

// "#32770" is the class of every standard dialog, so other visible dialogs of the process are
// returned as well as message boxes.
std::vector<HWND> messageBoxesOf(DWORD pid) {
  std::vector<HWND> boxes;
  for (HWND h : topWindowsOf(pid, L"#32770"))
    if (IsWindowVisible(h)) boxes.push_back(h);
  return boxes;
}

HWND waitMessageBox(DWORD pid, Ms timeout) {
  HWND box = nullptr;
  waitUntil(
      [&] {
        auto boxes = messageBoxesOf(pid);
        if (boxes.empty()) return false;
        // With several boxes open, this is the first that EnumWindows reported.
        box = boxes.front();
        return true;
      },
      timeout);
  return box;
}

std::string boxText(HWND box) {
  // The message sits in the control with this id; a window without such a control gives an empty
  // string.
  HWND text = GetDlgItem(box, 0xFFFF);
  if (!text) return {};
  const int n = GetWindowTextLengthW(text);
  // One character more than the text, for the null that GetWindowTextW writes; resize then cuts it
  // off.
  std::wstring buf(static_cast<std::size_t>(n) + 1, L'\0');
  GetWindowTextW(text, buf.data(), n + 1);
  buf.resize(static_cast<std::size_t>(n));
  return toUtf8(buf);
}

std::string windowText(HWND hwnd) {
  const int n = GetWindowTextLengthW(hwnd);
  std::wstring buf(static_cast<std::size_t>(n) + 1, L'\0');
  GetWindowTextW(hwnd, buf.data(), n + 1);
  buf.resize(static_cast<std::size_t>(n));
  return toUtf8(buf);
}

void pressOk(HWND box) {
  // The command the button sends when clicked, posted to the box: BM_CLICK
  // can fail while the box is not the active window, and another test's
  // window may be. Posted again while a loaded box has not yet closed.
  const LPARAM ok = reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK));
  // A hidden box counts as closed, since its window may exist a little longer.
  const auto closed = [&] { return !IsWindow(box) || !IsWindowVisible(box); };
  // Gives up silently after 30 posts, each followed by a wait of up to a second.
  for (int attempt = 0; attempt < 30 && !closed(); ++attempt) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), ok);
    waitUntil(closed, 1s, 50ms);
  }
}

// The list is taken once, so a box that opens while others are being closed is left alone and not
// counted.
int closeMessageBoxes(DWORD pid) {
  int n = 0;
  for (HWND b : messageBoxesOf(pid)) {
    pressOk(b);
    ++n;
  }
  return n;
}

// ---- a temporary installation folder ----
Install::Install(const std::string& name) {
  // The pid keeps test programs that run side by side apart, and the counter the installations
  // within one program, giving names such as "1234-0 VORNA Test Install".
  static std::atomic<int> counter{0};
  dir_ = tempRoot() + "\\" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(counter++) + " " + name;
  // Pids are used again, so an earlier run may have left a folder of this name.
  removeTree(dir_);
  makeDirs(dir_ + "\\runtime");
  const std::string src = launcherExe();
  exe_ = dir_ + "\\" + src.substr(src.find_last_of('\\') + 1);
  copyFile(src, exe_);
  copyFile(standinsDir() + "\\server_standin.exe", dir_ + "\\runtime\\node.exe");
  setServerScript("listen\n");
  // The stand-in waits for ever after its last line: a backup script must end.
  writeFile(dir_ + "\\backup.js", "copy\nexit 0\n");
}

namespace {

// The end of a log, at most its last 16 KiB, for the reader of a failure.
void printLogEnd(const std::string& path) {
  const std::optional<std::string> text = readFile(path);
  if (!text) {
    std::printf("---- %s: none\n", path.c_str());
    return;
  }
  constexpr std::size_t kMost = 16 * 1024;
  // Of a log of 20000 bytes the first 3616 are skipped and the last 16384 printed, so the first
  // line shown may be incomplete.
  const bool cut = text->size() > kMost;
  std::printf("---- %s%s:\n%s\n---- end of %s\n", path.c_str(), cut ? " (its end)" : "",
              text->c_str() + (cut ? text->size() - kMost : 0), path.c_str());
}

}  // namespace

Install::~Install() {
  // A failed test names its cause: what the launcher and its server wrote.
  if (currentTestFailed()) {
    printLogEnd(dataDir() + "\\launcher.log");
    printLogEnd(dataDir() + "\\server-errors.log");
    std::fflush(stdout);
  }
  // Windows does not delete the file of a running program, so the processes must be gone before
  // the folder can be.
  killProcessesUnder(dir_);
  waitUntil([&] { return processesUnder(dir_).empty(); }, 5s);
  removeTree(dir_);
}

void Install::setServerScript(const std::string& steering) { writeFile(dir_ + "\\run.js", steering); }

void Install::removeRuntime() { DeleteFileW(toWide(dir_ + "\\runtime\\node.exe").c_str()); }

Proc Install::launch(const std::vector<std::string>& args, const EnvChanges& env) const {
  return start(exe_, args, env, dir_);
}

std::vector<std::string> Install::logLines() const {
  // No log file yet gives an empty list, so waitLog can start before the launcher has written
  // anything.
  auto text = readFile(dataDir() + "\\launcher.log");
  return text ? splitLines(*text) : std::vector<std::string>{};
}

int Install::logCount(const std::string& message) const {
  const auto messages = logMessages();
  return static_cast<int>(std::count(messages.begin(), messages.end(), message));
}

std::vector<std::string> Install::logMessages() const {
  std::vector<std::string> out;
  // The time stamp takes 10 + 1 + 8 + 1 = 20 characters. A shorter line is kept whole.
  for (const auto& l : logLines()) out.push_back(l.size() >= 20 ? l.substr(20) : l);
  return out;
}

// Reads the whole log again at each poll, so a message written before the call matches at once. To
// wait for a further occurrence, compare logCount instead.
bool Install::waitLog(const std::string& text, Ms timeout, bool prefix) const {
  return waitUntil(
      [&] {
        for (const auto& m : logMessages())
          if (prefix ? m.rfind(text, 0) == 0 : m == text) return true;
        return false;
      },
      timeout);
}

void installShellOpenRecorder() {
  const std::string dir = standinsDir() + "\\shellopen";
  makeDirs(dir);
  const std::string rec = dir + "\\recorder.exe";
  if (!fileExists(rec)) copyFile(standinsDir() + "\\recorder.exe", rec);
  // The shell puts the address in place of %1. The quotes around both parts form the separator
  // that shellOpened looks for.
  const std::wstring command = L"\"" + toWide(rec) + L"\" \"%1\"";
  // Wine's shell reads HKEY_CLASSES_ROOT alone (the machine's classes) and
  // never merges the user's, which Windows prefers; set both.
  for (const wchar_t* scheme : {L"http", L"https"}) {
    const std::wstring sub = std::wstring(scheme) + L"\\shell\\open\\command";
    const std::pair<HKEY, std::wstring> keys[] = {
        {HKEY_CURRENT_USER, L"Software\\Classes\\" + sub}, {HKEY_CLASSES_ROOT, sub}};
    for (const auto& [root, key] : keys) {
      HKEY k = nullptr;
      if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) ==
          ERROR_SUCCESS) {
        // The null name sets the key's default value, where the shell looks for the command. The
        // size is in bytes and includes the closing null, as REG_SZ requires.
        RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                       static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(k);
      }
    }
  }
}

std::vector<std::string> shellOpened(const std::string& prefix) {
  std::vector<std::string> out;
  auto text = readFile(standinsDir() + "\\shellopen\\recorder.exe.log");
  if (!text) return out;
  for (auto& line : splitLines(*text)) {
    // The line is the recorder's command line: "<recorder>" "<address>".
    auto q = line.rfind("\" \"");
    if (q == std::string::npos) continue;
    std::string addr = line.substr(q + 3);
    if (!addr.empty() && addr.back() == '"') addr.pop_back();
    // All topics share this log, so the prefix picks out the addresses of one.
    if (addr.rfind(prefix, 0) == 0) out.push_back(addr);
  }
  return out;
}

void Install::addExplorerRecorder() {
  copyFile(standinsDir() + "\\recorder.exe", dir_ + "\\explorer.exe");
}

std::vector<std::string> Install::explorerCalls() const {
  auto text = readFile(dir_ + "\\explorer.exe.log");
  return text ? splitLines(*text) : std::vector<std::string>{};
}

void stopAnyPrimary() {
  if (!mutexExists(launcherObjName("running")) && !portOpen(testPort())) return;
  // CreateEventW opens the event when the launcher already has it, and otherwise makes one that is
  // not set.
  UniqueHandle quit(CreateEventW(nullptr, FALSE, FALSE, toWide(launcherObjName("quit")).c_str()));
  SetEvent(quit.get());
  // Windows drops the mutex once its last handle is closed, at the latest when the launcher's
  // process ends.
  waitUntil([] { return !mutexExists(launcherObjName("running")); }, 15s, 100ms);
}

std::string systemMessage(DWORD code) {
  // The system allocates the text, so text is passed by address and freed with LocalFree. Ignoring
  // inserts leaves marks such as %1 in place, since no arguments are given to fill them.
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                      FORMAT_MESSAGE_IGNORE_INSERTS;
  for (const DWORD language : {static_cast<DWORD>(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)),
                               static_cast<DWORD>(0)}) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(flags, nullptr, code, language, reinterpret_cast<wchar_t*>(&text),
                                   0, nullptr);
    if (n == 0) continue;
    std::wstring w(text, n);
    LocalFree(text);
    while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n')) w.pop_back();
    return platform::toUtf8(w);
  }
  // Reached when neither language has a text: code 12345 gives "winapi error #12345".
  return "winapi error #" + std::to_string(code);
}

}  // namespace vorna::test
