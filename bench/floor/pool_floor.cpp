// The floor for the soak: a program that makes the calls a primary launcher
// makes for the soak's events, and nothing else. It owns a hidden window and
// waits in its message loop, with a tray icon whose tooltip each "open" sets
// again, as the launcher's does; a thread-pool wait on its "open" event hands each
// signal to a pool task that probes the port, starts its server (a child in
// a kill-on-close job) when nothing answers and waits for it to listen, then
// starts the browser and leaves a pool wait on it. A pool wait on the server
// shows a message box on its pool thread when the server ends.
//
// pool_floor <browser exe> <server exe> <server script> <port> <open event name>
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <mutex>
#include <string>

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

// A pool wait on the handle that runs done once and then frees itself.
template <typename F>
void waitOnce(HANDLE handle, F done) {
  struct Wait {
    HANDLE handle;
    F done;
  };
  auto* w = new Wait{handle, done};
  PTP_WAIT wait = CreateThreadpoolWait(
      [](PTP_CALLBACK_INSTANCE instance, void* context, PTP_WAIT self, TP_WAIT_RESULT) {
        auto* owned = static_cast<Wait*>(context);
        CallbackMayRunLong(instance);
        owned->done(owned->handle);
        CloseThreadpoolWait(self);
        delete owned;
      },
      w, nullptr);
  if (!wait) {
    delete w;
    return;
  }
  SetThreadpoolWait(wait, handle, nullptr);
}

PROCESS_INFORMATION startChild(const std::wstring& exe, const std::wstring& args, DWORD flags) {
  std::wstring cmd = quoted(exe) + L" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = (flags & CREATE_NO_WINDOW) ? SW_HIDE : SW_SHOWNORMAL;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                      &si, &pi))
    return {};
  CloseHandle(pi.hThread);
  return pi;
}

void startServer() {
  std::lock_guard lock(gServerMu);
  if (gServerRunning || portOpen()) return;
  PROCESS_INFORMATION pi = startChild(gServer, quoted(gScript), CREATE_NO_WINDOW);
  if (!pi.hProcess) return;
  AssignProcessToJobObject(gJob, pi.hProcess);
  gServerRunning = true;
  waitOnce(pi.hProcess, [](HANDLE process) {
    CloseHandle(process);
    {
      std::lock_guard ended(gServerMu);
      gServerRunning = false;
    }
    MessageBoxW(nullptr, L"The floor's server stopped.", L"Pool floor", MB_ICONWARNING);
  });
}

void setTip(const wchar_t* tip) {
  NOTIFYICONDATAW d = gIcon;
  d.uFlags = NIF_TIP;
  wcsncpy(d.szTip, tip, ARRAYSIZE(d.szTip) - 1);
  Shell_NotifyIconW(NIM_MODIFY, &d);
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
  if (pi.hProcess) waitOnce(pi.hProcess, [](HANDLE process) { CloseHandle(process); });
}

void CALLBACK onOpen(PTP_CALLBACK_INSTANCE, void* event, PTP_WAIT self, TP_WAIT_RESULT) {
  TrySubmitThreadpoolCallback(openTask, nullptr, nullptr);
  SetThreadpoolWait(self, static_cast<HANDLE>(event), nullptr);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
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
  PTP_WAIT wait = CreateThreadpoolWait(onOpen, open, nullptr);
  if (!open || !wait) return 1;
  SetThreadpoolWait(wait, open, nullptr);

  WNDCLASSW wc{};
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.lpszClassName = L"PoolFloor";
  if (!RegisterClassW(&wc)) return 1;
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"Pool floor", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                nullptr, wc.hInstance, nullptr);
  if (!window) return 1;
  gIcon.cbSize = sizeof gIcon;
  gIcon.hWnd = window;
  gIcon.uID = 1;
  gIcon.uFlags = NIF_ICON | NIF_TIP;
  gIcon.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  wcscpy(gIcon.szTip, L"Pool floor");
  Shell_NotifyIconW(NIM_ADD, &gIcon);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  Shell_NotifyIconW(NIM_DELETE, &gIcon);
  return 0;
}
