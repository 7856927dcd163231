// What the setup tests look at on the Windows side, one question per run:
//
//   setup_probe boxes <program>      the texts of the visible message boxes that processes of
//                                    <program> (a full path) show, one a line
//   setup_probe texts <program>      the texts of every window inside the visible dialog
//                                    windows of <program> (pages, labels, buttons), one a line
//   setup_probe default <program>    the id of the default button of each visible message box of
//                                    <program> (IDNO is 7), one a line
//   setup_probe version <file>       the file's version as major.minor (its fixed version block)
//   setup_probe dacl <path>          the folder's access list as SDDL ("D:P(A;OICI;FA;;;S-1-...)...")
//   setup_probe me                   the SID of the account this runs as
//   setup_probe give <path> <sid>    makes <sid> the owner of <path> (a folder of another account)
//   setup_probe hold <file> <secs>   keeps <file> open without sharing it for writing
//   setup_probe end-suspended <program>
//                                    ends each process of <program> whose every thread is
//                                    suspended (one whose creator was ended inside
//                                    CreateProcess, before it resumed the first thread), as
//                                    the Task Manager's "End task" does; prints how many
//   setup_probe press page|box <program> <id> [<text>]
//                                    clicks the button <id> (1: Next, Install, Close; OK) where a
//                                    window of <program> shows it enabled: the window that holds
//                                    the setup's pages, or a message box; with <text>, only where
//                                    a window inside it shows that text. The click is sent: the
//                                    probe ends once the setup has handled it. The exit status is
//                                    1 when no window answered (the finish page's Finish is never
//                                    pressed)
//
// Output goes to standard output as UTF-8; the exit status is 0 when the
// question could be answered.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

struct BoxSearch {
  std::wstring program;
};

std::wstring programOf(HWND w) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!p) return {};
  wchar_t path[MAX_PATH * 4] = {};
  DWORD len = MAX_PATH * 4;
  const BOOL ok = QueryFullProcessImageNameW(p, 0, path, &len);
  CloseHandle(p);
  return ok ? std::wstring(path, len) : std::wstring();
}

// A visible dialog window (a page or a box) of the given program.
bool dialogOf(HWND w, const std::wstring& program) {
  wchar_t cls[32] = {};
  GetClassNameW(w, cls, 32);
  if (std::wstring(cls) != L"#32770" || !IsWindowVisible(w)) return false;
  return CompareStringOrdinal(programOf(w).c_str(), -1, program.c_str(), -1, TRUE) == CSTR_EQUAL;
}

BOOL CALLBACK eachWindow(HWND w, LPARAM p) {
  auto* search = reinterpret_cast<BoxSearch*>(p);
  if (!dialogOf(w, search->program)) return TRUE;
  wchar_t text[4096] = {};
  GetDlgItemTextW(w, 0xFFFF, text, 4096);
  std::wstring t(text);
  for (auto& c : t)
    if (c == L'\n' || c == L'\r') c = L' ';
  std::printf("%s\n", utf8(t).c_str());
  return TRUE;
}

BOOL CALLBACK eachText(HWND w, LPARAM) {
  if (!IsWindowVisible(w)) return TRUE;
  wchar_t text[4096] = {};
  GetWindowTextW(w, text, 4096);
  std::wstring t(text);
  if (t.empty()) return TRUE;
  for (auto& c : t)
    if (c == L'\n' || c == L'\r') c = L' ';
  std::printf("%s\n", utf8(t).c_str());
  return TRUE;
}

BOOL CALLBACK textsIn(HWND w, LPARAM p) {
  const auto* program = reinterpret_cast<const std::wstring*>(p);
  if (!dialogOf(w, *program)) return TRUE;
  EnumChildWindows(w, eachText, 0);  // the children's children too
  return TRUE;
}

// The button that Enter presses: the visible push button drawn as the
// default one (Wine's boxes keep IDOK as their dialog default id whatever
// button is the default), else the box's default id.
int defaultButton(HWND box) {
  for (HWND b = GetWindow(box, GW_CHILD); b; b = GetWindow(b, GW_HWNDNEXT))
    if (IsWindowVisible(b) && (GetWindowLongW(b, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON)
      return GetDlgCtrlID(b);
  const LRESULT def = SendMessageW(box, DM_GETDEFID, 0, 0);
  return HIWORD(def) == DC_HASDEFID ? LOWORD(def) : 0;
}

BOOL CALLBACK eachDefault(HWND w, LPARAM p) {
  const auto* program = reinterpret_cast<const std::wstring*>(p);
  if (!dialogOf(w, *program)) return TRUE;
  if (FindWindowExW(w, nullptr, L"#32770", nullptr)) return TRUE;  // the pages, no box
  std::printf("%d\n", defaultButton(w));
  return TRUE;
}

int texts(const std::wstring& program) {
  EnumWindows(textsIn, reinterpret_cast<LPARAM>(&program));
  return 0;
}

struct Press {
  bool page = false;  // the window of the pages, else a message box
  std::wstring program;
  int id = 0;
  std::wstring text;  // shown inside the window, when not empty
  bool pressed = false;
};

struct TextSearch {
  const std::wstring* text;
  bool found = false;
};

BOOL CALLBACK findText(HWND w, LPARAM p) {
  auto* search = reinterpret_cast<TextSearch*>(p);
  if (!IsWindowVisible(w)) return TRUE;
  wchar_t text[4096] = {};
  GetWindowTextW(w, text, 4096);
  if (std::wstring(text).find(*search->text) == std::wstring::npos) return TRUE;
  search->found = true;
  return FALSE;
}

bool shows(HWND w, const std::wstring& text) {
  TextSearch search{&text};
  EnumChildWindows(w, findText, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

BOOL CALLBACK pressIn(HWND w, LPARAM p) {
  auto* press = reinterpret_cast<Press*>(p);
  // A window under a modal box is disabled: only the box answers then.
  if (!IsWindowEnabled(w) || !dialogOf(w, press->program)) return TRUE;
  // The setup's pages are dialogs inside its window; a message box has none.
  const bool holdsPage = FindWindowExW(w, nullptr, L"#32770", nullptr) != nullptr;
  if (holdsPage != press->page) return TRUE;
  HWND button = GetDlgItem(w, press->id);
  if (!button || !IsWindowVisible(button) || !IsWindowEnabled(button)) return TRUE;
  // Never the finish page's button: a test that clicks through the pages
  // reads that page and ends the setup itself. The page may have come just
  // after the test last read the texts.
  wchar_t caption[32] = {};
  GetWindowTextW(button, caption, 32);
  if (press->page && std::wstring(caption).find(L"Finish") != std::wstring::npos) return FALSE;
  // A page that moves on by itself (the files page to the finish page) must
  // not take a click meant for the one before: the caller names its page.
  if (!press->text.empty() && !shows(w, press->text)) return FALSE;
  DWORD_PTR ignored = 0;
  press->pressed = SendMessageTimeoutW(w, WM_COMMAND, MAKEWPARAM(press->id, BN_CLICKED),
                                       reinterpret_cast<LPARAM>(button), SMTO_ABORTIFHUNG, 10000,
                                       &ignored) != 0;
  return FALSE;
}

int press(const std::wstring& kind, const std::wstring& program, int id, const std::wstring& text) {
  if (kind != L"page" && kind != L"box") return 2;
  Press search{kind == L"page", program, id, text};
  EnumWindows(pressIn, reinterpret_cast<LPARAM>(&search));
  return search.pressed ? 0 : 1;
}

int boxes(const std::wstring& program) {
  BoxSearch search{program};
  EnumWindows(eachWindow, reinterpret_cast<LPARAM>(&search));
  return 0;
}

int version(const std::wstring& file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return 1;
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return 1;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) || !fixed) return 1;
  std::printf("%u.%u\n", static_cast<unsigned>(HIWORD(fixed->dwFileVersionMS)), static_cast<unsigned>(LOWORD(fixed->dwFileVersionMS)));
  return 0;
}

int dacl(const std::wstring& path) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD rc = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                         DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION,
                                         nullptr, nullptr, nullptr, nullptr, &sd);
  if (rc != ERROR_SUCCESS) {
    std::fprintf(stderr, "GetNamedSecurityInfoW: %lu\n", rc);
    return 1;
  }
  wchar_t* text = nullptr;
  const BOOL ok = ConvertSecurityDescriptorToStringSecurityDescriptorW(
      sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, &text, nullptr);
  LocalFree(sd);
  if (!ok) return 1;
  std::printf("%s\n", utf8(text).c_str());
  LocalFree(text);
  return 0;
}

int me() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return 1;
  unsigned char buf[512];
  DWORD len = 0;
  const BOOL ok = GetTokenInformation(token, TokenUser, buf, sizeof buf, &len);
  CloseHandle(token);
  if (!ok) return 1;
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &text)) return 1;
  std::printf("%s\n", utf8(text).c_str());
  LocalFree(text);
  return 0;
}

int give(const std::wstring& path, const std::wstring& sidText) {
  PSID sid = nullptr;
  if (!ConvertStringSidToSidW(sidText.c_str(), &sid)) return 1;
  const DWORD rc = SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                         OWNER_SECURITY_INFORMATION, sid, nullptr, nullptr, nullptr);
  LocalFree(sid);
  if (rc != ERROR_SUCCESS) {
    std::fprintf(stderr, "SetNamedSecurityInfoW: %lu\n", rc);
    return 1;
  }
  return 0;
}

int hold(const std::wstring& file, int seconds) {
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  std::printf("held\n");
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(seconds) * 1000);
  CloseHandle(h);
  return 0;
}

// A thread's suspend count, read by suspending it and resuming it again;
// -1 when the thread cannot be opened.
long suspendCount(DWORD tid) {
  HANDLE t = OpenThread(THREAD_SUSPEND_RESUME, FALSE, tid);
  if (!t) return -1;
  const DWORD before = SuspendThread(t);
  if (before != static_cast<DWORD>(-1)) ResumeThread(t);
  CloseHandle(t);
  return before == static_cast<DWORD>(-1) ? -1 : static_cast<long>(before);
}

// The process, opened to be read and ended, when it runs <program>.
HANDLE openIfProgram(DWORD pid, const std::wstring& program) {
  HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
  if (!p) return nullptr;
  wchar_t path[MAX_PATH * 4] = {};
  DWORD len = MAX_PATH * 4;
  if (QueryFullProcessImageNameW(p, 0, path, &len) && _wcsicmp(path, program.c_str()) == 0) return p;
  CloseHandle(p);
  return nullptr;
}

int endSuspended(const std::wstring& program) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return 1;
  // The processes of the program, each with whether every thread of it seen
  // so far is suspended; the threads of other processes are left alone.
  struct Seen {
    DWORD pid;
    HANDLE process;
    bool suspended;
  };
  std::vector<Seen> seen;
  THREADENTRY32 te{};
  te.dwSize = sizeof te;
  for (BOOL more = Thread32First(snap, &te); more; more = Thread32Next(snap, &te)) {
    auto it = seen.begin();
    while (it != seen.end() && it->pid != te.th32OwnerProcessID) ++it;
    if (it == seen.end()) {
      it = seen.insert(seen.end(), {te.th32OwnerProcessID, openIfProgram(te.th32OwnerProcessID, program), true});
    }
    if (it->process && it->suspended && suspendCount(te.th32ThreadID) < 1) it->suspended = false;
  }
  CloseHandle(snap);
  int ended = 0;
  for (const Seen& s : seen) {
    if (!s.process) continue;
    if (s.suspended && TerminateProcess(s.process, 1)) {
      WaitForSingleObject(s.process, 10000);
      ++ended;
    }
    CloseHandle(s.process);
  }
  std::printf("%d\n", ended);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring what = argc > 1 ? argv[1] : L"";
  if (what == L"boxes" && argc == 3) return boxes(argv[2]);
  if (what == L"texts" && argc == 3) return texts(argv[2]);
  if (what == L"version" && argc == 3) return version(argv[2]);
  if (what == L"default" && argc == 3) {
    const std::wstring program = argv[2];
    EnumWindows(eachDefault, reinterpret_cast<LPARAM>(&program));
    return 0;
  }
  if (what == L"dacl" && argc == 3) return dacl(argv[2]);
  if (what == L"me" && argc == 2) return me();
  if (what == L"give" && argc == 4) return give(argv[2], argv[3]);
  if (what == L"hold" && argc == 4) return hold(argv[2], _wtoi(argv[3]));
  if (what == L"end-suspended" && argc == 3) return endSuspended(argv[2]);
  if (what == L"press" && (argc == 5 || argc == 6))
    return press(argv[2], argv[3], _wtoi(argv[4]), argc == 6 ? argv[5] : L"");
  std::fprintf(stderr, "usage: setup_probe boxes|texts|default|version|dacl|me|give|hold|end-suspended|press ...\n");
  return 2;
}
