// The floor for the soak: a program that makes the calls a primary launcher
// makes for the soak's events, and nothing else. Its main thread owns a
// hidden window with a tray icon, and waits at once on its messages, its
// "open" event and its server (MsgWaitForMultipleObjectsEx), as the
// launcher's does. Each "open" goes to a pool task that probes the port,
// starts its server (a child in a kill-on-close job, made suspended and
// assigned before it runs) when nothing answers and waits for it to listen,
// sets the icon's tooltip again through the window's thread, then starts the
// browser and closes its handle. The server's end shows a message box on a
// pool task. Children start the way the launcher starts them (null-device
// streams passed through a handle list).
//
// pool_floor <browser exe> <server exe> <server script> <port> <open event name>
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::wstring gBrowser, gServer, gScript, gPort;
HANDLE gJob = nullptr;
NOTIFYICONDATAW gIcon{};
std::mutex gServerMu;
bool gServerRunning = false;  // under gServerMu

std::wstring quoted(const std::wstring& s) { return L"\"" + s + L"\""; }

bool portOpen() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u_short>(_wtoi(gPort.c_str())));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool open = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  closesocket(s);
  return open;
}

// Started as the launcher starts its children: the null device for the
// three streams, inherited through a handle list and nothing else, and a copy
// of the environment.
PROCESS_INFORMATION startChild(const std::wstring& exe, const std::wstring& args, DWORD flags) {
  std::wstring cmd = quoted(exe) + L" " + args;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE streams[3];
  for (int i = 0; i < 3; ++i)
    streams[i] = CreateFileW(L"NUL", i == 0 ? GENERIC_READ : GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  InitializeProcThreadAttributeList(attrs, 1, 0, &size);
  UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, streams, sizeof streams,
                            nullptr, nullptr);
  wchar_t* own = GetEnvironmentStringsW();
  const wchar_t* const begin = own;
  const wchar_t* end = own;
  while (*end) end += wcslen(end) + 1;
  std::vector<wchar_t> environment(begin, end + 1);
  FreeEnvironmentStringsW(own);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  if (flags & CREATE_NO_WINDOW) {
    si.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
  }
  si.StartupInfo.hStdInput = streams[0];
  si.StartupInfo.hStdOutput = streams[1];
  si.StartupInfo.hStdError = streams[2];
  si.lpAttributeList = attrs;
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessW(
      exe.c_str(), cmd.data(), nullptr, nullptr, TRUE,
      CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | flags, environment.data(),
      nullptr, &si.StartupInfo, &pi);
  DeleteProcThreadAttributeList(attrs);
  for (HANDLE h : streams) CloseHandle(h);
  if (!started) return {};
  if (!(flags & CREATE_SUSPENDED)) {
    CloseHandle(pi.hThread);
    pi.hThread = nullptr;
  }
  return pi;
}

constexpr UINT kTipMessage = WM_APP + 1;
constexpr UINT kServerMessage = WM_APP + 2;  // lParam: the server's process handle
HWND gWindow = nullptr;
HANDLE gServerProcess = nullptr;  // main thread only: the server it waits for

void startServer() {
  std::lock_guard lock(gServerMu);
  if (gServerRunning || portOpen()) return;
  PROCESS_INFORMATION pi = startChild(gServer, quoted(gScript), CREATE_NO_WINDOW | CREATE_SUSPENDED);
  if (!pi.hProcess) return;
  AssignProcessToJobObject(gJob, pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  gServerRunning = true;
  // The main thread waits for its end.
  if (!PostMessageW(gWindow, kServerMessage, 0, reinterpret_cast<LPARAM>(pi.hProcess)))
    CloseHandle(pi.hProcess);
}

void CALLBACK serverEndedTask(PTP_CALLBACK_INSTANCE instance, void*) {
  CallbackMayRunLong(instance);
  MessageBoxW(nullptr, L"The floor's server stopped.", L"Pool floor", MB_ICONWARNING);
}

// Main thread: the server's end.
void serverEnded() {
  CloseHandle(gServerProcess);
  gServerProcess = nullptr;
  {
    std::lock_guard ended(gServerMu);
    gServerRunning = false;
  }
  TrySubmitThreadpoolCallback(serverEndedTask, nullptr, nullptr);
}

// As the launcher does, a pool task does not touch the icon: it posts the
// text to the window's thread, which sets it.
void setTip(const wchar_t* tip) {
  auto* text = new std::wstring(tip);
  if (!PostMessageW(gWindow, kTipMessage, 0, reinterpret_cast<LPARAM>(text))) delete text;
}

void CALLBACK openTask(PTP_CALLBACK_INSTANCE instance, void*) {
  CallbackMayRunLong(instance);
  if (!portOpen()) {
    startServer();
    setTip(L"Pool floor - starting...");
    for (int i = 0; i < 300 && !portOpen(); ++i) Sleep(100);
  }
  setTip(L"Pool floor - running");
  const std::wstring url = L"http://localhost:" + gPort;
  PROCESS_INFORMATION pi = startChild(gBrowser, L"--app=" + url + L" --no-first-run", 0);
  if (pi.hProcess) CloseHandle(pi.hProcess);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == kTipMessage) {
    const std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(l));
    NOTIFYICONDATAW d = gIcon;
    d.uFlags = NIF_TIP;
    wcsncpy(d.szTip, text->c_str(), ARRAYSIZE(d.szTip) - 1);
    Shell_NotifyIconW(NIM_MODIFY, &d);
    return 0;
  }
  if (message == kServerMessage) {
    gServerProcess = reinterpret_cast<HANDLE>(l);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 6) return 2;
  gBrowser = argv[1];
  gServer = argv[2];
  gScript = argv[3];
  gPort = argv[4];
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
  SetEnvironmentVariableW(L"PORT", gPort.c_str());
  SetEnvironmentVariableW(L"HOST", L"127.0.0.1");
  gJob = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
  limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(gJob, JobObjectExtendedLimitInformation, &limit, sizeof limit);
  HANDLE open = CreateEventW(nullptr, FALSE, FALSE, argv[5]);
  if (!open) return 1;

  WNDCLASSW wc{};
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.lpszClassName = L"PoolFloor";
  if (!RegisterClassW(&wc)) return 1;
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"Pool floor", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                nullptr, wc.hInstance, nullptr);
  if (!window) return 1;
  gWindow = window;
  gIcon.cbSize = sizeof gIcon;
  gIcon.hWnd = window;
  gIcon.uID = 1;
  gIcon.uFlags = NIF_ICON | NIF_TIP;
  gIcon.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  wcscpy(gIcon.szTip, L"Pool floor");
  Shell_NotifyIconW(NIM_ADD, &gIcon);
  for (;;) {
    const HANDLE handles[] = {open, gServerProcess};
    const DWORD count = gServerProcess ? 2 : 1;
    const DWORD r =
        MsgWaitForMultipleObjectsEx(count, handles, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (r == WAIT_OBJECT_0) {
      TrySubmitThreadpoolCallback(openTask, nullptr, nullptr);
    } else if (count == 2 && r == WAIT_OBJECT_0 + 1) {
      serverEnded();
    } else if (r == WAIT_OBJECT_0 + count) {
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
          Shell_NotifyIconW(NIM_DELETE, &gIcon);
          return 0;
        }
        DispatchMessageW(&m);
      }
    } else {
      return 1;
    }
  }
  return 0;
}
