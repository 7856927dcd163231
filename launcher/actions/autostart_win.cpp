#include "actions/autostart.h"

#include <windows.h>

#include <string>
#include <vector>

#include "actions/autostart_value.h"
#include "core/settings.h"
#include "platform/handle.h"
#include "platform/text.h"

namespace vorna {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring valueName() { return platform::toWide(settings::appName); }

// The running executable's full path, of any length; empty on failure.
std::u16string exePath() {
  std::u16string buf(MAX_PATH, u'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(buf.data()),
                                       static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    if (buf.size() >= 32768 * 2) return {};  // beyond the longest path Windows knows
    buf.resize(buf.size() * 2);
  }
}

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
  const std::u16string path = exePath();
  // Without its own path the launcher would write a value that starts
  // nothing at sign-in; leaving the registry as it is is the lesser harm.
  if (path.empty()) return;
  const RunValueData value = runValueData(path);
  RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ,
                 reinterpret_cast<const BYTE*>(value.text.c_str()), value.byteCount);
}

}  // namespace vorna
