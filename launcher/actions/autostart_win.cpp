#include "actions/autostart.h"

#include <windows.h>

#include <string>
#include <vector>

#include "actions/autostart_value.h"
#include "core/settings.h"
#include "platform/handle.h"
#include "platform/module_path.h"
#include "platform/text.h"

namespace vorna {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring valueName() { return platform::toWide(settings::appName); }

}  // namespace

bool autoStartOn() {
  platform::UniqueKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
    return false;
  const std::wstring name = valueName();
  // The data is not looked at, but it is read whole: a buffer too small for
  // a long installation path would otherwise make the value read as absent.
  std::vector<BYTE> data(512);
  DWORD type = REG_NONE;
  LSTATUS r;
  for (;;) {
    DWORD size = static_cast<DWORD>(data.size());
    r = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, data.data(), &size);
    if (r != ERROR_MORE_DATA) break;
    // size now says what the value needs; should it grow before the next
    // read, that read says so again.
    data.resize(size > data.size() ? size : data.size() * 2);
  }
  return r == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ);
}

void setAutoStart(bool on) {
  platform::UniqueKey key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
    return;
  const std::wstring name = valueName();
  if (!on) {
    RegDeleteValueW(key.get(), name.c_str());
    return;
  }
  const std::wstring wide = platform::exePathW();
  const std::u16string path(wide.begin(), wide.end());
  // Without its own path the launcher would write a value that starts
  // nothing at sign-in; leaving the registry as it is is the lesser harm.
  if (path.empty()) return;
  const RunValueData value = runValueData(path);
  RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ,
                 reinterpret_cast<const BYTE*>(value.text.c_str()), value.byteCount);
}

}  // namespace vorna
