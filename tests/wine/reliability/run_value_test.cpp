// The Run value as the launcher finds it at start, of every type the
// registry holds: the check mark of "Start when Windows starts" is read from
// it when the menu is built, so the first click on the item shows what was
// read: a value read as on is deleted, one read as off is replaced by the
// launcher's own text value.
#include <gtest/gtest.h>

#include <cstring>

#include "harness/run_value.h"
#include "harness/tray_driver.h"
#include "platform/text.h"
#include "reliability_world.h"

namespace vorna::test {
namespace {

using platform::toWide;

std::vector<BYTE> bytesOf(const std::wstring& text, bool withNul = true) {
  const auto* p = reinterpret_cast<const BYTE*>(text.c_str());
  return {p, p + (text.size() + (withNul ? 1 : 0)) * sizeof(wchar_t)};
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
    if (c.atStart)
      writeRunValue(c.atStart->type, c.atStart->bytes.data(),
                    static_cast<DWORD>(c.atStart->bytes.size()));
    Proc primary = inst.launch({"--background"});
    ASSERT_TRUE(primary);
    HWND window = waitTrayWindow(primary.pid, 20s);
    ASSERT_TRUE(window) << "no tray window";
    // By now the server answers and the menu is built.
    ASSERT_TRUE(waitTrayTip(testAppName() + " - running at " + testUrl(), 30s));

    HWND menu = openTrayMenu(window);
    ASSERT_TRUE(menu) << "the menu did not open";
    chooseMenuItem(menu, menu::autoStart);
    if (c.readAsOn) {
      EXPECT_TRUE(waitUntil([] { return !readRunValue().has_value(); }, 5s)) << "read as off";
    } else {
      ASSERT_TRUE(waitUntil([] { return readRunValue() && readRunValue()->type == REG_SZ; }, 5s))
          << "read as on";
      EXPECT_EQ(readRunValue()->bytes, bytesOf(written));
    }
    EXPECT_TRUE(messageBoxesOf(primary.pid).empty());
    EXPECT_EQ(runToEnd(inst.exe(), {"--stop"}, {}, 30s), std::optional<DWORD>(0));
    ASSERT_TRUE(primary.waitExit(15s));
    EXPECT_EQ(primary.exitCode(), 0u);
  }
}

}  // namespace
}  // namespace vorna::test
