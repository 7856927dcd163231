#pragma once
// The topic's own value under the user's Run key (named testAppName()), as
// the tests read, write and remove it from outside the launcher.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace vorna::test {

inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct RunValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;  // as stored, whatever their length
};

// The value as stored; nullopt when it or the key is missing.
std::optional<RunValue> readRunValue();
// The value's text up to its first NUL; nullopt when there is no value.
std::optional<std::string> readRunText();
bool runKeyExists();
// Creates the key if needed; a failure fails the test.
void writeRunValue(DWORD type, const void* data, DWORD size);
// The text with its terminating NUL.
void writeRunText(DWORD type, const std::wstring& text);
void deleteRunValue();

}  // namespace vorna::test
