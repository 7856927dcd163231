// A test-only DLL that reads the launcher's open popup menu and its message
// boxes from inside the launcher's process (under Wine, menus and icons are
// per process: another process cannot read a menu's items or tell a box's
// icon). The tray tests load it into the launcher with CreateRemoteThread; on
// load it starts a thread that writes what it sees to "<this DLL's
// path>.txt" and unloads the DLL again. One line per menu entry, in the
// menu's order, then one per message box:
//   separator
//   item <checked 0|1> <title>
//   box <icon: error|warning|information|question|none> buttons <control ids>
#include <windows.h>

#include <string>

namespace {

HMODULE gSelf = nullptr;

struct Found {
  DWORD pid;
  HWND menu = nullptr;
  std::string boxes;
};

bool isClass(HWND w, const wchar_t* name) {
  wchar_t cls[32] = {};
  GetClassNameW(w, cls, 32);
  return lstrcmpiW(cls, name) == 0;
}

// The box's icon, told by the system icon it shows.
const char* iconOf(HWND box) {
  HICON shown = nullptr;
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (isClass(c, L"Static") && (GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
        IsWindowVisible(c))
      shown = reinterpret_cast<HICON>(SendMessageW(c, STM_GETICON, 0, 0));
  if (!shown) return "none";
  const struct {
    const wchar_t* id;
    const char* name;
  } known[] = {{IDI_HAND, "error"},
               {IDI_EXCLAMATION, "warning"},
               {IDI_ASTERISK, "information"},
               {IDI_QUESTION, "question"}};
  for (const auto& k : known)
    if (LoadIconW(nullptr, k.id) == shown) return k.name;
  return "other";
}

std::string describeBox(HWND box) {
  std::string out = "box ";
  out += iconOf(box);
  out += " buttons";
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (isClass(c, L"Button") && IsWindowVisible(c)) {
      out += ' ';
      out += std::to_string(GetDlgCtrlID(c));
    }
  out += '\n';
  return out;
}

BOOL CALLBACK findWindows(HWND w, LPARAM lp) {
  auto* f = reinterpret_cast<Found*>(lp);
  DWORD owner = 0;
  GetWindowThreadProcessId(w, &owner);
  if (owner != f->pid || !IsWindowVisible(w)) return TRUE;
  if (isClass(w, L"#32768")) f->menu = w;
  if (isClass(w, L"#32770")) f->boxes += describeBox(w);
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
    out += (info.fState & MFS_CHECKED) ? "item 1 " : "item 0 ";
    out += utf8(title);
    out += '\n';
  }
  return out;
}

DWORD WINAPI readMenu(void*) {
  Found f{GetCurrentProcessId(), nullptr, {}};
  EnumWindows(findWindows, reinterpret_cast<LPARAM>(&f));
  std::string text;
  if (f.menu) {
    const auto menu = reinterpret_cast<HMENU>(SendMessageW(f.menu, MN_GETHMENU, 0, 0));
    text = menu ? describe(menu) : "no menu handle\n";
  }
  text += f.boxes;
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
