// The Run value as the launcher finds it at start, of every type the
// registry holds: the check mark of "Start when Windows starts" is read from
// it when the menu is built, so the first click on the item shows what was
// read: a value read as on is deleted, one read as off is replaced by the
// launcher's own text value.
#include <gtest/gtest.h>

#include <cstring>

#include "harness/tray_driver.h"
#include "platform/text.h"
#include "reliability_world.h"

namespace vorna::test {
namespace {

using platform::toUtf8;
using platform::toWide;
using platform::UniqueKey;

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct RunValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

std::vector<BYTE> bytesOf(const std::wstring& text, bool withNul = true) {
  const auto* p = reinterpret_cast<const BYTE*>(text.c_str());
  return {p, p + (text.size() + (withNul ? 1 : 0)) * sizeof(wchar_t)};
}

void setRunValue(const RunValue& v) {
  UniqueKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            key.put(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key.get(), toWide(testAppName()).c_str(), 0, v.type, v.data.data(),
                           static_cast<DWORD>(v.data.size())),
            ERROR_SUCCESS);
}

void deleteRunValue() {
  UniqueKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, key.put()) == ERROR_SUCCESS)
    RegDeleteValueW(key.get(), toWide(testAppName()).c_str());
}

std::optional<RunValue> runValue() {
  UniqueKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
    return std::nullopt;
  const std::wstring name = toWide(testAppName());
  DWORD size = 0;
  RunValue v;
  if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &v.type, nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  v.data.resize(size);
  if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &v.type, v.data.data(), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  v.data.resize(size);
  return v;
}

class RunValues : public ::testing::Test {
 protected:
  void SetUp() override { stopAnyPrimary(); }
  void TearDown() override {
    stopAnyPrimary();
    deleteRunValue();
  }
};

TEST_F(RunValues, EveryTypeIsReadAsTheRulesSayWhenTheMenuIsBuilt) {
  struct Case {
    const char* name;
    std::optional<RunValue> atStart;  // none: no value
    bool readAsOn;
  };
  const std::wstring other = L"\"C:\\elsewhere\\other.exe\" --background";
  const std::wstring huge(400000, L'x');
  const std::vector<BYTE> hugeBinary(600000, 0x5A);
  const BYTE dword[4] = {1, 0, 0, 0};
  const BYTE qword[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  const std::wstring multi = std::wstring(L"one") + L'\0' + L"two" + L'\0';
  const Case cases[] = {
      {"no value", std::nullopt, false},
      {"REG_SZ naming another program", RunValue{REG_SZ, bytesOf(other)}, true},
      {"REG_EXPAND_SZ", RunValue{REG_EXPAND_SZ, bytesOf(L"%ProgramFiles%\\x.exe")}, true},
      {"empty REG_SZ without any byte", RunValue{REG_SZ, {}}, true},
      {"REG_SZ of one NUL", RunValue{REG_SZ, bytesOf(L"")}, true},
      {"REG_SZ without its NUL, odd length", RunValue{REG_SZ, {'x', 0, 'y'}}, true},
      {"REG_SZ of 400,000 characters", RunValue{REG_SZ, bytesOf(huge)}, true},
      {"REG_DWORD", RunValue{REG_DWORD, {dword, dword + 4}}, false},
      {"REG_QWORD", RunValue{REG_QWORD, {qword, qword + 8}}, false},
      {"REG_BINARY", RunValue{REG_BINARY, bytesOf(other)}, false},
      {"REG_BINARY of 600,000 bytes", RunValue{REG_BINARY, hugeBinary}, false},
      {"REG_MULTI_SZ", RunValue{REG_MULTI_SZ, bytesOf(multi)}, false},
      {"REG_NONE", RunValue{REG_NONE, {}}, false},
  };
  Install inst("Run values");
  const std::wstring written = L"\"" + toWide(inst.exe()) + L"\" --background";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    deleteRunValue();
    if (c.atStart) setRunValue(*c.atStart);
    Proc primary = inst.launch({"--background"});
    ASSERT_TRUE(primary);
    HWND window = waitTrayWindow(primary.pid, 20s);
    ASSERT_TRUE(window) << "no tray window";
    // The menu loop waits for clicks once the startup task has its answer.
    ASSERT_TRUE(waitTrayTip(testAppName() + " - running at " + testUrl(), 30s));

    HWND menu = openTrayMenu(window);
    ASSERT_TRUE(menu) << "the menu did not open";
    chooseMenuItem(menu, menu::autoStart);
    if (c.readAsOn) {
      EXPECT_TRUE(waitUntil([] { return !runValue().has_value(); }, 5s)) << "read as off";
    } else {
      ASSERT_TRUE(waitUntil([] { return runValue() && runValue()->type == REG_SZ; }, 5s))
          << "read as on";
      EXPECT_EQ(runValue()->data, bytesOf(written));
    }
    EXPECT_TRUE(messageBoxesOf(primary.pid).empty());
    EXPECT_EQ(runToEnd(inst.exe(), {"--stop"}, {}, 30s), std::optional<DWORD>(0));
    ASSERT_TRUE(primary.waitExit(15s));
    EXPECT_EQ(primary.exitCode(), 0u);
  }
}

}  // namespace
}  // namespace vorna::test
