// A test-only DLL that reads the launcher's open popup menu from inside the
// launcher's process (menus are per process under Wine: another process
// cannot read their items). The tray test loads it into the launcher with
// CreateRemoteThread; on load it starts a thread that finds the process's
// open menu, writes its entries to "<this DLL's path>.txt" and unloads the
// DLL again. One line per entry, in the menu's order:
//   separator
//   item <checked 0|1> <title>
#include <windows.h>

#include <string>

namespace {

HMODULE gSelf = nullptr;

struct Found {
  DWORD pid;
  HWND menu;
};

BOOL CALLBACK findMenu(HWND w, LPARAM lp) {
  auto* f = reinterpret_cast<Found*>(lp);
  wchar_t cls[16] = {};
  GetClassNameW(w, cls, 16);
  DWORD owner = 0;
  GetWindowThreadProcessId(w, &owner);
  if (owner == f->pid && lstrcmpW(cls, L"#32768") == 0 && IsWindowVisible(w)) {
    f->menu = w;
    return FALSE;
  }
  return TRUE;
}

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::string describe(HMENU menu) {
  std::string out;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t title[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
    info.dwTypeData = title;
    info.cch = 255;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) {
      out += "unreadable\n";
      continue;
    }
    if (info.fType & MFT_SEPARATOR) {
      out += "separator\n";
      continue;
    }
    out += std::string("item ") + ((info.fState & MFS_CHECKED) ? "1 " : "0 ") + utf8(title) + "\n";
  }
  return out;
}

DWORD WINAPI readMenu(void*) {
  Found f{GetCurrentProcessId(), nullptr};
  EnumWindows(findMenu, reinterpret_cast<LPARAM>(&f));
  std::string text = "no menu\n";
  if (f.menu) {
    const auto menu = reinterpret_cast<HMENU>(SendMessageW(f.menu, MN_GETHMENU, 0, 0));
    text = menu ? describe(menu) : "no menu handle\n";
  }
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(gSelf, self, MAX_PATH);
  // Written beside, then renamed into place, so the test never reads half.
  const std::wstring part = std::wstring(self) + L".part";
  const std::wstring done = std::wstring(self) + L".txt";
  HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    MoveFileExW(part.c_str(), done.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  FreeLibraryAndExitThread(gSelf, 0);
  return 0;  // not reached
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    gSelf = self;
    // Not under the loader lock: the thread starts once the load is done.
    if (HANDLE t = CreateThread(nullptr, 0, readMenu, nullptr, 0, nullptr)) CloseHandle(t);
  }
  return TRUE;
}
