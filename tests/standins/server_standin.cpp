// Stands in for runtime\node.exe in the tests. It treats its first argument
// (run.js or backup.js) as a script of steering lines, run in order:
//
//   delay <ms>        sleep
//   await             wait until the file <script>.go exists (the test lets it on)
//   listen            accept (and close) connections on HOST:PORT from then on;
//                     <script>.accepts holds the number accepted so far
//   stderr <text>     write the text and "\r\n" to standard error (\t, \e... not interpreted)
//   stdout <text>     the same to standard output
//   record            write <script>.record: command line, arguments, working
//                     folder, environment, the standard handles' kinds, what a
//                     read of standard input gives, the process id, whether it
//                     is in a job, its start-up flags, and every handle the
//                     process holds (value,
//                     object type and name; "std" marks the standard ones)
//   copy              copy the file named by argument 2 to argument 3 (backup.js)
//   truncate          create argument 3 empty
//   partial <n>       write the first n bytes of argument 2 to argument 3 (a copy cut short)
//   mark <text>       append "<text> <pid>" as a line to <script>.marks (order of concurrent runs)
//   spawn             start a grandchild copy of this program (script "<script>.child")
//                     and write its pid to <script>.child.pid
//   errcopy <path>    write the file's bytes to standard error, unchanged
//   errfill <n> <text> write the text and "\n" n times to standard error, in
//                     large writes (error logs of hundreds of megabytes)
//   hangfirst         the first run to come here (it makes <script>.hung) waits
//                     for ever; every later run goes on (one hung backup script
//                     among others)
//   exit <code>       end now with the code (decimal or 0x hex)
//
// After the last line it waits for ever (listening or not), so a script
// without "exit" is a server that runs until it is terminated.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/unicode.h"

namespace {

std::wstring wide(const std::string& s) {
  std::u16string u = vorna::utf8To16(s);
  return std::wstring(u.begin(), u.end());
}
std::string utf8(const std::wstring& w) {
  return vorna::utf16To8(std::u16string(w.begin(), w.end()));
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

void writeAll(const std::wstring& path, const std::string& text) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD n;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  CloseHandle(f);
}

// Written beside and renamed into place, so a reader never sees it half
// written (for files written once; a reader holding the file open would make
// the rename of a later version fail).
void writeWhole(const std::wstring& path, const std::string& text) {
  writeAll(path + L".tmp", text);
  MoveFileExW((path + L".tmp").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void put(DWORD which, const std::string& text) {
  std::string line = text + "\r\n";
  DWORD n;
  WriteFile(GetStdHandle(which), line.data(), static_cast<DWORD>(line.size()), &n, nullptr);
}

std::string kindOf(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return "none";
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK: {
      wchar_t name[MAX_PATH + 1] = {};
      if (GetFinalPathNameByHandleW(h, name, MAX_PATH, 0)) return "file " + utf8(name);
      return "file";
    }
    case FILE_TYPE_CHAR: return "char";
    case FILE_TYPE_PIPE: return "pipe";
    default: return "unknown";
  }
}

// NtQueryObject, looked up at run time: the type and name of any handle.
struct UnicodeString {
  USHORT Length;
  USHORT MaximumLength;
  PWSTR Buffer;
};
using NtQueryObjectFn = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);

std::string objectText(HANDLE h, int infoClass) {
  static const auto query = reinterpret_cast<NtQueryObjectFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  if (!query) return "?";
  alignas(8) unsigned char buf[4096] = {};
  ULONG n = 0;
  if (query(h, infoClass, buf, sizeof buf, &n) < 0) return "?";
  // Both the name (1) and the type (2) information begin with the text.
  const auto* u = reinterpret_cast<const UnicodeString*>(buf);
  if (!u->Buffer || u->Length == 0) return "";
  return utf8(std::wstring(u->Buffer, u->Length / sizeof(wchar_t)));
}

std::string handles() {
  const HANDLE std3[] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                         GetStdHandle(STD_ERROR_HANDLE)};
  std::string r;
  for (ULONG_PTR v = 4; v < 0x10000; v += 4) {
    const HANDLE h = reinterpret_cast<HANDLE>(v);
    DWORD flags = 0;
    if (!GetHandleInformation(h, &flags)) continue;
    char value[32];
    std::snprintf(value, sizeof value, "%#llx", static_cast<unsigned long long>(v));
    const bool isStd = h == std3[0] || h == std3[1] || h == std3[2];
    r += std::string("handle=") + value + (isStd ? " std" : " -") + " " + objectText(h, 2) + " " +
         objectText(h, 1) + "\n";
  }
  return r;
}

bool inJob() {
  BOOL in = FALSE;
  return IsProcessInJob(GetCurrentProcess(), nullptr, &in) && in;
}

// What a read of standard input gives: "eof" for the null device. Only tried
// where it cannot block (a device or a file).
std::string stdinRead() {
  const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return "none";
  const DWORD type = GetFileType(h);
  if (type != FILE_TYPE_CHAR && type != FILE_TYPE_DISK) return "not tried";
  char c;
  DWORD n = 0;
  if (!ReadFile(h, &c, 1, &n, nullptr)) return "error " + std::to_string(GetLastError());
  return n == 0 ? "eof" : "data";
}

std::string record(int argc, wchar_t** argv) {
  std::string r = "cmdline=" + utf8(GetCommandLineW()) + "\n";
  r += "argc=" + std::to_string(argc) + "\n";
  for (int i = 0; i < argc; ++i) r += "arg" + std::to_string(i) + "=" + utf8(argv[i]) + "\n";
  wchar_t cwd[32768];
  GetCurrentDirectoryW(32768, cwd);
  r += "cwd=" + utf8(cwd) + "\n";
  r += "stdin=" + kindOf(GetStdHandle(STD_INPUT_HANDLE)) + "\n";
  r += "stdout=" + kindOf(GetStdHandle(STD_OUTPUT_HANDLE)) + "\n";
  r += "stderr=" + kindOf(GetStdHandle(STD_ERROR_HANDLE)) + "\n";
  const char* names[] = {"stdin", "stdout", "stderr"};
  const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 3; ++i) {
    r += std::string(names[i]) + ".type=" + objectText(GetStdHandle(which[i]), 2) + "\n";
    r += std::string(names[i]) + ".name=" + objectText(GetStdHandle(which[i]), 1) + "\n";
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  GetStartupInfoW(&si);
  r += "startup.flags=" + std::to_string(si.dwFlags) + "\n";
  r += "startup.show=" + std::to_string(si.wShowWindow) + "\n";
  r += std::string("console=") + (GetConsoleWindow() ? "yes" : "no") + "\n";
  r += "stdin.read=" + stdinRead() + "\n";
  r += "pid=" + std::to_string(GetCurrentProcessId()) + "\n";
  r += std::string("injob=") + (inJob() ? "yes" : "no") + "\n";
  r += handles();
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) r += "env=" + utf8(p) + "\n";
  FreeEnvironmentStringsW(block);
  return r;
}

void serve(const std::string& host, const std::string& port, const std::wstring& script) {
  WSADATA d;
  WSAStartup(MAKEWORD(2, 2), &d);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u_short>(std::stoi(port.empty() ? "0" : port)));
  inet_pton(AF_INET, host.empty() ? "127.0.0.1" : host.c_str(), &a.sin_addr);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 64) != 0) {
    put(STD_ERROR_HANDLE, "standin: cannot listen on " + host + ":" + port);
    ExitProcess(3);
  }
  std::thread([s, script] {
    for (long accepted = 1;; ++accepted) {
      SOCKET c = accept(s, nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      closesocket(c);
      writeAll(script + L".accepts", std::to_string(accepted));
    }
  }).detach();
}

std::string envVar(const char* name) {
  wchar_t buf[32768];
  DWORD n = GetEnvironmentVariableW(wide(name).c_str(), buf, 32768);
  return n ? utf8(std::wstring(buf, n)) : std::string();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring script = argv[1];
  const std::string text = readAll(script);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t sp = line.find(' ');
    const std::string cmd = line.substr(0, sp);
    const std::string arg = sp == std::string::npos ? std::string() : line.substr(sp + 1);
    if (cmd == "delay") {
      Sleep(static_cast<DWORD>(std::stoul(arg)));
    } else if (cmd == "await") {
      while (GetFileAttributesW((script + L".go").c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(50);
    } else if (cmd == "listen") {
      serve(envVar("HOST"), envVar("PORT"), script);
    } else if (cmd == "stderr") {
      put(STD_ERROR_HANDLE, arg);
    } else if (cmd == "stdout") {
      put(STD_OUTPUT_HANDLE, arg);
    } else if (cmd == "record") {
      writeWhole(script + L".record", record(argc, argv));
    } else if (cmd == "copy" && argc >= 4) {
      if (!CopyFileW(argv[2], argv[3], FALSE)) return 4;
    } else if (cmd == "truncate" && argc >= 4) {
      writeAll(argv[3], "");
    } else if (cmd == "partial" && argc >= 4) {
      writeAll(argv[3], readAll(argv[2]).substr(0, std::stoul(arg)));
    } else if (cmd == "mark") {
      const std::string entry = arg + " " + std::to_string(GetCurrentProcessId()) + "\n";
      HANDLE f = CreateFileW((script + L".marks").c_str(), FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
      if (f != INVALID_HANDLE_VALUE) {
        DWORD n;
        WriteFile(f, entry.data(), static_cast<DWORD>(entry.size()), &n, nullptr);
        CloseHandle(f);
      }
    } else if (cmd == "spawn") {
      std::wstring child = script + L".child";
      writeAll(child, "listen-none\n");
      wchar_t self[32768];
      GetModuleFileNameW(nullptr, self, 32768);
      std::wstring cmdline = L"\"" + std::wstring(self) + L"\" \"" + child + L"\"";
      STARTUPINFOW si{};
      si.cb = sizeof si;
      PROCESS_INFORMATION pi{};
      if (CreateProcessW(self, cmdline.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                         nullptr, &si, &pi)) {
        writeWhole(child + L".pid", std::to_string(pi.dwProcessId));
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
      }
    } else if (cmd == "errcopy") {
      const std::string bytes = readAll(wide(arg));
      DWORD n;
      WriteFile(GetStdHandle(STD_ERROR_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &n,
                nullptr);
    } else if (cmd == "errfill") {
      const std::size_t gap = arg.find(' ');
      unsigned long long left = std::stoull(arg.substr(0, gap));
      const std::string one = (gap == std::string::npos ? std::string() : arg.substr(gap + 1)) + "\n";
      std::string chunk;
      while (chunk.size() < (1u << 20) && left > 0) {
        chunk += one;
        --left;
      }
      const std::size_t perChunk = chunk.size() / one.size();
      DWORD n;
      for (;;) {
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), chunk.data(), static_cast<DWORD>(chunk.size()), &n,
                  nullptr);
        if (left == 0) break;
        if (left < perChunk) chunk.resize(left * one.size());
        left -= std::min<unsigned long long>(left, perChunk);
      }
    } else if (cmd == "hangfirst") {
      HANDLE f = CreateFileW((script + L".hung").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             0, nullptr);
      if (f != INVALID_HANDLE_VALUE) {
        CloseHandle(f);
        for (;;) Sleep(INFINITE);
      }
    } else if (cmd == "exit") {
      return static_cast<int>(std::stoul(arg, nullptr, 0));
    }
  }
  for (;;) Sleep(INFINITE);
}
