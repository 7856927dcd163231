/*
 * Reaches the user's Run key straight through the registry API, so that a test sees the stored
 * bytes themselves. The text functions build on the byte functions, and each call opens the key
 * anew, so nothing is held between calls.
 */
#include "harness/run_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

#include "harness/harness.h"
#include "platform/text.h"

namespace vorna::test {
namespace {

using platform::toWide;
using platform::UniqueKey;

std::wstring valueName() { return toWide(testAppName()); }

}  // namespace

std::optional<RunValue> readRunValue() {
  UniqueKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
    return std::nullopt;
  const std::wstring name = valueName();
  RunValue v;
  DWORD size = 0;
  // Without a buffer this query yields just the type and the size in bytes.
  if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &v.type, nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  v.bytes.resize(size);
  if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &v.type, v.bytes.data(), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  // The second query sets size to the bytes copied, fewer if the value shrank in between; one that
  // grew fails above.
  v.bytes.resize(size);
  return v;
}

std::optional<std::string> readRunText() {
  const auto v = readRunValue();
  if (!v) return std::nullopt;
  // Division drops an odd last byte: 7 bytes give 3 units.
  std::wstring text(v->bytes.size() / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), v->bytes.data(), text.size() * sizeof(wchar_t));
  // Stored text may lack a NUL, hence the bounded search.
  text.resize(wcsnlen(text.c_str(), text.size()));
  return platform::toUtf8(text);
}

bool runKeyExists() {
  UniqueKey key;
  return RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, key.put()) == ERROR_SUCCESS;
}

void writeRunValue(DWORD type, const void* data, DWORD size) {
  UniqueKey key;
  // A failed ASSERT leaves only this function; the caller runs on.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            key.put(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key.get(), valueName().c_str(), 0, type,
                           static_cast<const BYTE*>(data), size),
            ERROR_SUCCESS);
}

void writeRunText(DWORD type, const std::wstring& text) {
  // The size counts bytes: "ab" gives (2 + 1) * 2 = 6.
  writeRunValue(type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void deleteRunValue() {
  UniqueKey key;
  // A missing key or value is passed over silently.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, key.put()) == ERROR_SUCCESS)
    RegDeleteValueW(key.get(), valueName().c_str());
}

}  // namespace vorna::test
