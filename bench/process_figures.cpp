/*
 * Takes its figures from two sources. linuxProc walks Z:\proc for the directory of a running
 * program, and statusValue and cpuMs then parse text files below that directory, so linuxProc has
 * to be called first. The other functions ask Windows by process id or by an open process handle
 * and need no such directory. Nothing is kept between calls except looked-up ntdll addresses, so
 * growth is found by calling twice and subtracting.
 */
#include "process_figures.h"

#include <winternl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "harness/harness.h"
#include "platform/text.h"
#include "platform/unicode.h"

namespace vorna::bench {
namespace {

using platform::toUtf8;

// An unreadable file gives an empty string, which the parsers below treat like a missing field; a
// process may end between being found and being read.
std::string readAll(const std::string& path) {
  return test::readFile(path).value_or(std::string());
}

// One entry of the SystemHandleInformation list (not in mingw's headers).
struct HandleEntry {
  ULONG ownerPid;
  BYTE objectType;
  BYTE flags;
  USHORT value;
  void* object;
  ACCESS_MASK access;
};
// The array runs on past its declared single entry: count says how many follow in the buffer.
struct HandleList {
  ULONG count;
  HandleEntry entries[1];
};

// One entry of Wine's GDI handle table (its ntgdi.h), 24 bytes.
struct GdiEntry {
  UINT64 object;
  ULONG owner;
  UCHAR extType;  // the type with its variant in bits 0-6; bit 7 marks a stock object
  UCHAR generation;
  UCHAR type;  // 0 for a free entry
  UCHAR flags;
  UINT64 userPointer;
};
// Entries are copied raw from another process, so a different size would shift every field after
// the first entry.
static_assert(sizeof(GdiEntry) == 24);
constexpr std::size_t kGdiEntries = 0x10000;
constexpr std::size_t kPebGdiTable = 0xF8;  // PEB.GdiSharedHandleTable in 64-bit processes
constexpr NTSTATUS kLengthMismatch = static_cast<NTSTATUS>(0xC0000004);
constexpr int kSystemHandleInformation = 16;

using QuerySystem = NTSTATUS(NTAPI*)(int, void*, ULONG, ULONG*);
using QueryProcess = NTSTATUS(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);

// Null when ntdll does not export the name, so callers test the result before calling it.
template <typename F>
F ntdll(const char* name) {
  return reinterpret_cast<F>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}

struct WindowCount {
  DWORD pid;
  int n;
};

// The owner is checked again because a child window can belong to another process than its parent.
BOOL CALLBACK countChild(HWND w, LPARAM p) {
  auto* c = reinterpret_cast<WindowCount*>(p);
  DWORD owner = 0;
  GetWindowThreadProcessId(w, &owner);
  if (owner == c->pid) ++c->n;
  return TRUE;
}

BOOL CALLBACK countTop(HWND w, LPARAM p) {
  auto* c = reinterpret_cast<WindowCount*>(p);
  DWORD owner = 0;
  GetWindowThreadProcessId(w, &owner);
  if (owner != c->pid) return TRUE;
  ++c->n;
  EnumChildWindows(w, countChild, p);  // all descendants, not only children
  return TRUE;
}

}  // namespace

std::string linuxProc(const std::string& exe) {
  const std::string want = asciiLower(exe);
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(L"Z:\\proc\\*", &fd);
  std::string found;
  if (h == INVALID_HANDLE_VALUE) return found;
  do {
    // Process directories are named by number; this passes over the other entries of /proc.
    if (fd.cFileName[0] < L'0' || fd.cFileName[0] > L'9') continue;
    const std::string dir = "Z:\\proc\\" + toUtf8(fd.cFileName);
    std::string cmd = readAll(dir + "\\cmdline");
    // Arguments in cmdline are separated by NUL bytes, so the text before the first is the program
    // alone.
    cmd = cmd.substr(0, cmd.find('\0'));
    if (asciiLower(cmd) == want) found = dir;
  } while (found.empty() && FindNextFileW(h, &fd));
  FindClose(h);
  return found;
}

double statusValue(const std::string& proc, const char* key) {
  const std::string status = readAll(proc + "\\status");
  // The newline before and the colon after make the key match a whole field name, not part of a
  // longer one.
  const std::size_t at = status.find(std::string("\n") + key + ":");
  if (at == std::string::npos) return -1;
  return std::atof(status.c_str() + at + std::strlen(key) + 2);
}

double cpuMs(const std::string& proc) {
  const std::string stat = readAll(proc + "\\stat");
  // The command name may itself contain spaces or ")", so only the last ")" ends it.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  // Fields after the command's ")": state is field 3; utime and stime are 14 and 15.
  unsigned long long utime = 0, stime = 0;
  // Skipping ") " lands on field 3; eleven discarded fields, 3 to 13, lead to utime.
  std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
              &utime, &stime);
  // One tick is 10 ms: 120 user and 30 system ticks give 1500 ms.
  return static_cast<double>(utime + stime) * 10.0;  // USER_HZ is 100
}

int handleCount(DWORD pid) {
  static const auto query = ntdll<QuerySystem>("NtQuerySystemInformation");
  if (!query) return -1;
  std::vector<unsigned char> buf(1 << 20);
  ULONG need = 0;
  NTSTATUS status;
  // The list can grow between calls, so the query repeats with a larger buffer until it fits.
  while ((status = query(kSystemHandleInformation, buf.data(), static_cast<ULONG>(buf.size()),
                         &need)) == kLengthMismatch)
    buf.resize(std::max<std::size_t>(buf.size() * 2, need + 65536));
  if (status < 0) return -1;
  const auto* list = reinterpret_cast<const HandleList*>(buf.data());
  int n = 0;
  for (ULONG i = 0; i < list->count; ++i)
    if (list->entries[i].ownerPid == pid) ++n;
  return n;
}

// The handle needs rights to query the process and read its memory.
int gdiObjects(HANDLE process) {
  static const auto query = ntdll<QueryProcess>("NtQueryInformationProcess");
  PROCESS_BASIC_INFORMATION info{};
  if (!query || query(process, 0 /* ProcessBasicInformation */, &info, sizeof info, nullptr) < 0)
    return -1;
  UINT64 table = 0;
  if (!ReadProcessMemory(process, static_cast<char*>(static_cast<void*>(info.PebBaseAddress)) + kPebGdiTable,
                         &table, sizeof table, nullptr))
    return -1;
  if (table == 0) return 0;  // no GDI use yet: the table is made on the first
  // Read a page-sized slice at a time: a slice that cannot be read holds no
  // live entries of ours.
  constexpr std::size_t kSlice = 3 * 4096 / sizeof(GdiEntry);  // whole entries, whole pages
  // 3 * 4096 / 24 is 512 entries, so 128 reads cover all 65536 exactly.
  std::vector<GdiEntry> slice(kSlice);
  int n = 0;
  for (std::size_t at = 0; at < kGdiEntries; at += kSlice) {
    SIZE_T got = 0;
    if (!ReadProcessMemory(process, reinterpret_cast<void*>(table + at * sizeof(GdiEntry)),
                           slice.data(), kSlice * sizeof(GdiEntry), &got))
      continue;
    for (std::size_t i = 0; i < got / sizeof(GdiEntry); ++i)
      if (slice[i].type != 0 && (slice[i].extType & 0x80) == 0) ++n;
  }
  return n;
}

int windowCount(DWORD pid) {
  WindowCount c{pid, 0};
  EnumWindows(countTop, reinterpret_cast<LPARAM>(&c));
  return c.n;
}

double privateCommitKiB(HANDLE process) {
  double kib = 0;
  MEMORY_BASIC_INFORMATION m;
  // Steps from region to region until the query fails beyond the last address.
  for (const char* at = nullptr;
       VirtualQueryEx(process, at, &m, sizeof m) == sizeof m && m.RegionSize > 0;
       at = static_cast<const char*>(m.BaseAddress) + m.RegionSize)
    if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) kib += static_cast<double>(m.RegionSize) / 1024;
  return kib;
}

int threadCount(DWORD pid) {
  // The snapshot covers the threads of all processes, hence the owner test below.
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 te{};
  te.dwSize = sizeof te;
  int n = 0;
  for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
    if (te.th32OwnerProcessID == pid) ++n;
  CloseHandle(snap);
  return n;
}

}  // namespace vorna::bench
