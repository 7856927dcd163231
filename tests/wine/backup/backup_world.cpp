/*
 * Sets up the surroundings of a backup run and reads back what it leaves. A BackupWorld points the
 * registry's Documents entry into the installation folder and puts a recorder in the place of
 * explorer.exe. The start functions run the launcher against that, and the free functions turn
 * boxes, folders and names into values a test can compare. The registry entry belongs to the user,
 * not to one test, so two worlds alive at once under one user would overwrite each other's
 * redirection.
 */
#include "backup/backup_world.h"

#include <shellapi.h>

#include <cstring>

#include <gtest/gtest.h>

#include "platform/text.h"

namespace vorna::test {

using platform::toUtf8;
using platform::toWide;

namespace {

constexpr wchar_t kShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

std::string ownPath() {
  // The first call gives the size with the terminating null, the second the length without it, so
  // the resize drops the terminator. An unset PATH gives "".
  const DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring v(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(L"PATH", v.data(), n);
  v.resize(got);
  return toUtf8(v);
}

}  // namespace

DocumentsRedirect::DocumentsRedirect(const std::string& folder) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    ADD_FAILURE() << "User Shell Folders cannot be opened";
    return;
  }
  DWORD size = 0;
  // Asks for type and size first, then for the bytes. They are kept raw, so the destructor can put
  // back a value of whatever type it was.
  if (RegQueryValueExW(key, L"Personal", nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
    data_.resize(size);
    hadValue_ =
        RegQueryValueExW(key, L"Personal", nullptr, &type_, data_.data(), &size) == ERROR_SUCCESS;
    data_.resize(size);
  }
  const std::wstring value = toWide(folder);
  // The size is in bytes and includes the terminator: a path of 10 characters is stored as 22
  // bytes.
  EXPECT_EQ(RegSetValueExW(key, L"Personal", 0, REG_EXPAND_SZ,
                           reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

DocumentsRedirect::~DocumentsRedirect() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return;
  if (hadValue_)
    RegSetValueExW(key, L"Personal", 0, type_, data_.data(), static_cast<DWORD>(data_.size()));
  else
    RegDeleteValueW(key, L"Personal");
  RegCloseKey(key);
}

// Members are built in the order of their declaration and destroyed in reverse. So inst exists
// before docs is formed from it, and redirect_, the last, restores the registry before the
// installation goes.
BackupWorld::BackupWorld(const std::string& documents, bool create)
    : docs(inst.path(documents)), bin(inst.path("bin")), redirect_(docs) {
  if (create) makeDirs(docs);
  makeDirs(inst.dataDir());  // for the books; the launcher makes it only when it starts
  makeDirs(bin);
  copyFile(standinsDir() + "\\recorder.exe", bin + "\\explorer.exe");
}

std::string testStem() {
  std::string s = testAppName();
  // Works byte by byte, so "My  App" gives "my--app". The cast matters because tolower must not be
  // given a negative value.
  for (auto& c : s)
    c = (c == ' ') ? '-' : static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string BackupWorld::backupsFolder(const std::string& documents) const {
  return documents + "\\" + testAppName() + " Backups";
}

Proc BackupWorld::startLauncher(const std::vector<std::string>& args, EnvChanges env) const {
  env.emplace("PATH", bin + ";" + ownPath());
  return inst.launch(args, env);
}

Proc BackupWorld::startBackupWithFileLimit(std::size_t bytes) const {
  // Wine runs Linux programs too. A write past the limit raises SIGXFSZ,
  // which would end the launcher: ignored, the write reports an error instead.
  // A Wine started from Linux takes PATH from the registry; WINEPATH puts bin
  // in front of it.
  std::string unixExe = inst.exe().substr(2);  // on the Z: drive, which is "/"
  for (auto& c : unixExe)
    if (c == '\\') c = '/';
  // Ignored signals and file size limits are both kept across exec, so what env and prlimit set
  // reaches the launcher and the children it starts.
  std::wstring cmd = L"Z:\\usr\\bin\\env --ignore-signal=XFSZ \"WINEPATH=" + toWide(bin) +
                     L"\" prlimit --fsize=" + std::to_wstring(bytes) + L" wine \"" +
                     toWide(unixExe) + L"\" --backup";
  // Linux programs get the standard handles as their file descriptors: the
  // test's own would keep ctest waiting for whatever Wine starts from there.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  platform::UniqueFile nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                       0, nullptr));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = si.hStdOutput = si.hStdError = nul.get();
  PROCESS_INFORMATION pi{};
  // A Linux program's start gives no handle to wait on: the launcher itself
  // is found by its image.
  if (!createProcess(nullptr, cmd.data(), TRUE, 0, nullptr, nullptr, &si, &pi))
    return {};
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
  Proc launcher;
  waitUntil(
      [&] {
        // Other programs can run from the installation folder too, such as its runtime, so the
        // full image path decides, without regard to case. If the process cannot be opened, the
        // next round tries again; after 20 seconds an empty Proc tells the caller that the start
        // failed.
        for (DWORD pid : processesUnder(inst.dir())) {
          if (_stricmp(imagePath(pid).c_str(), inst.exe().c_str()) != 0) continue;
          launcher.process.reset(
              OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
          launcher.pid = pid;
          return static_cast<bool>(launcher);
        }
        return false;
      },
      20s);
  return launcher;
}

std::vector<std::string> BackupWorld::explorerCalls() const {
  auto text = readFile(bin + "\\explorer.exe.log");
  return text ? splitLines(*text) : std::vector<std::string>{};
}

std::string takeBox(const Proc& p) {
  HWND box = waitMessageBox(p.pid, 30s);
  if (!box) {
    ADD_FAILURE() << "no message box";
    return {};
  }
  EXPECT_EQ(windowText(box), testAppName());
  std::string text = boxText(box);
  // Pressed last, because the caption and text can only be read while the box is open.
  pressOk(box);
  return text;
}

std::string takeLastBox(const Proc& p) {
  std::string text = takeBox(p);
  EXPECT_TRUE(p.waitExit(15s)) << "the launcher did not end after its last box";
  EXPECT_EQ(p.exitCode(), 0u);
  return text;
}

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(toWide(folder + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    // Skipping directories also drops the "." and ".." entries. Hidden files stay in the list.
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(toUtf8(fd.cFileName));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return names;
}

std::vector<std::string> splitCommandLine(const std::string& line) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(toWide(line).c_str(), &argc);
  std::vector<std::string> args;
  for (int i = 0; argv && i < argc; ++i) args.push_back(toUtf8(argv[i]));
  LocalFree(argv);
  return args;
}

std::string stampNow() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  char buf[32];
  snprintf(buf, sizeof buf, "%04u%02u%02u-%02u%02u%02u", st.wYear, st.wMonth, st.wDay, st.wHour,
           st.wMinute, st.wSecond);
  return buf;
}

std::string booksContent(std::size_t bytes) {
  std::string s(bytes, '\0');
  // The fixed start value gives the same bytes on every call, and a shorter content is the
  // beginning of a longer one. It must not be zero, or every byte would be zero.
  unsigned x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

bool isBackupName(const std::string& name, const std::string& stem, const std::string& from,
                  const std::string& to) {
  const std::size_t stampLen = 15;  // YYYYMMDD-HHMMSS
  // For the stem "my-app" this is 6 + 1 + 15 + 3 = 25. Checking the length first keeps the
  // comparisons below within the name.
  if (name.size() != stem.size() + 1 + stampLen + 3) return false;
  if (name.compare(0, stem.size() + 1, stem + "-") != 0) return false;
  if (name.compare(name.size() - 3, 3, ".db") != 0) return false;
  const std::string stamp = name.substr(stem.size() + 1, stampLen);
  for (std::size_t i = 0; i < stampLen; ++i)
    if (i == 8 ? stamp[i] != '-' : (stamp[i] < '0' || stamp[i] > '9')) return false;
  // Stamps have a fixed width with the year first, so comparing them as text compares them by
  // time. Both ends count as inside.
  return from <= stamp && stamp <= to;
}

}  // namespace vorna::test
