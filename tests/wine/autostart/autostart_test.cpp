// The Run value, driven as a user drives it: through the tray menu's
// "Start when Windows starts" of a real launcher. The item's first check mark
// comes from the registry, and every click flips it and writes or deletes the
// value; the test reads the registry itself to see what each click did.
#include <gtest/gtest.h>

#include <aclapi.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "harness/run_value.h"
#include "harness/tray_driver.h"
#include "platform/text.h"

namespace vorna::test {
namespace {

using platform::toWide;
using platform::UniqueKey;

std::wstring valueName() { return toWide(testAppName()); }

// What the launcher at exe must store: the quoted path and the switch in
// UTF-16, followed by its terminating NUL, which the byte count includes.
std::vector<BYTE> expectedBytes(const std::string& exe) {
  const std::wstring text = L"\"" + toWide(exe) + L"\" --background";
  const auto* p = reinterpret_cast<const BYTE*>(text.c_str());
  return std::vector<BYTE>(p, p + (text.size() + 1) * sizeof(wchar_t));
}

std::string describe(const std::optional<RunValue>& v) {
  if (!v) return "no value";
  std::wstring text(v->bytes.size() / 2, L'\0');
  std::memcpy(text.data(), v->bytes.data(), text.size() * 2);
  return "type " + std::to_string(v->type) + ", " + std::to_string(v->bytes.size()) +
         " bytes: " + platform::toUtf8(text);
}

bool isLaunchersValue(const std::optional<RunValue>& v, const std::string& exe) {
  return v && v->type == REG_SZ && v->bytes == expectedBytes(exe);
}

// The Run key, saved, so that a case may remove it or lock it and the values
// of other programs come back afterwards.
class SavedRunKey {
 public:
  SavedRunKey() {
    UniqueKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE | READ_CONTROL, key.put()) !=
        ERROR_SUCCESS)
      return;
    existed_ = true;
    for (DWORD i = 0;; ++i) {
      wchar_t name[16384];
      DWORD nameLen = 16384, type = 0, size = 0;
      if (RegEnumValueW(key.get(), i, name, &nameLen, nullptr, &type, nullptr, &size) !=
          ERROR_SUCCESS)
        break;
      Saved s{std::wstring(name, nameLen), type, std::vector<BYTE>(size)};
      if (s.name == valueName()) continue;  // the topic's own: every case removes it
      nameLen = 16384;
      if (RegEnumValueW(key.get(), i, name, &nameLen, nullptr, &type, s.bytes.data(), &size) ==
          ERROR_SUCCESS)
        values_.push_back(std::move(s));
    }
    DWORD sdSize = 0;
    RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, nullptr, &sdSize);
    security_.resize(sdSize);
    if (sdSize == 0 || RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, security_.data(),
                                         &sdSize) != ERROR_SUCCESS)
      security_.clear();
  }
  ~SavedRunKey() {
    restoreSecurity();
    if (!existed_) return;
    UniqueKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        key.put(), nullptr) != ERROR_SUCCESS)
      return;
    for (const Saved& s : values_)
      RegSetValueExW(key.get(), s.name.c_str(), 0, s.type, s.bytes.data(),
                     static_cast<DWORD>(s.bytes.size()));
  }
  SavedRunKey(const SavedRunKey&) = delete;
  SavedRunKey& operator=(const SavedRunKey&) = delete;

  void restoreSecurity() {
    if (security_.empty()) return;
    UniqueKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, WRITE_DAC, key.put()) == ERROR_SUCCESS)
      RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, security_.data());
  }

 private:
  struct Saved {
    std::wstring name;
    DWORD type;
    std::vector<BYTE> bytes;
  };
  bool existed_ = false;
  std::vector<Saved> values_;
  std::vector<BYTE> security_;
};

void removeRunKey() {
  RegDeleteTreeW(HKEY_CURRENT_USER, kRunKey);
  RegDeleteKeyW(HKEY_CURRENT_USER, kRunKey);
}

// Nobody may set values under the key (nor delete them): a deny entry for
// Everyone before an allow entry for everything else. The wineserver keeps it
// only while it runs; SavedRunKey puts the old entries back.
bool denySetValue() {
  UniqueKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, WRITE_DAC, key.put()) != ERROR_SUCCESS)
    return false;
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone))
    return false;
  alignas(DWORD) BYTE aclBytes[256];
  auto* acl = reinterpret_cast<ACL*>(aclBytes);
  bool ok = InitializeAcl(acl, sizeof aclBytes, ACL_REVISION) &&
            AddAccessDeniedAce(acl, ACL_REVISION, KEY_SET_VALUE, everyone) &&
            AddAccessAllowedAce(acl, ACL_REVISION, KEY_ALL_ACCESS, everyone);
  SECURITY_DESCRIPTOR sd;
  ok = ok && InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
       SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE) &&
       RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, &sd) == ERROR_SUCCESS;
  FreeSid(everyone);
  return ok;
}

class AutoStart : public ::testing::Test {
 protected:
  void SetUp() override {
    stopAnyPrimary();
    deleteRunValue();
  }
  void TearDown() override {
    stopAnyPrimary();
    saved_.restoreSecurity();
    deleteRunValue();
  }

  // A launcher in the tray whose server answers and whose menu is built;
  // started in the background so that no window is opened.
  struct Running {
    Proc proc;
    HWND window = nullptr;
  };
  Running startInTray(const Install& install) {
    Running r;
    r.proc = install.launch({"--background"});
    EXPECT_TRUE(r.proc) << "the launcher did not start";
    r.window = waitTrayWindow(r.proc.pid, 15s);
    EXPECT_TRUE(r.window) << "no tray window";
    // As long as the launcher itself waits for its server (a server child's
    // start under Wine on a loaded machine takes seconds), and no longer
    // once the launcher has said why it gave up.
    const auto launcherWait = std::chrono::seconds(VORNA_TEST_SERVER_WAIT_SECONDS) + 10s;
    EXPECT_TRUE(waitUntil(
        [&] {
          return findTrayTip(testAppName() + " - running at " + testUrl()).has_value() ||
                 !messageBoxesOf(r.proc.pid).empty();
        },
        launcherWait, 100ms))
        << "waited " << launcherWait.count() << " s for the tooltip \"running at\"";
    EXPECT_TRUE(messageBoxesOf(r.proc.pid).empty()) << "the server never answered";
    return r;
  }
  void stop(Running& r) {
    stopAnyPrimary();
    EXPECT_TRUE(r.proc.waitExit(15s));
  }

  // Opens the menu and chooses "Start when Windows starts".
  static void clickAutoStart(const Running& r) {
    ASSERT_TRUE(r.window);
    HWND menu = openTrayMenu(r.window);
    ASSERT_TRUE(menu) << "the menu did not open";
    chooseMenuItem(menu, menu::autoStart);
    ASSERT_TRUE(waitUntil([&] { return openMenuOf(r.proc.pid) == nullptr; }, 5s));
  }
  // A click whose effect the registry shows.
  static bool clickAndWait(const Running& r, const std::function<bool()>& effect) {
    clickAutoStart(r);
    return waitUntil(effect, 5s);
  }
  // A click that must change nothing: the loop has long handled it when the
  // pause is over (it writes the registry and sets the mark, nothing more).
  static void clickAndPause(const Running& r) {
    clickAutoStart(r);
    Sleep(1000);
  }

  SavedRunKey saved_;  // before the installation: restored after its launcher has gone
  Install inst{"VORNA Tëst Install"};
};

// The data's length in UTF-16 units, without the terminating NUL.
std::size_t dataUnits(const std::string& exe) {
  return toWide("\"" + exe + "\" --background").size();
}

TEST_F(AutoStart, WithoutTheRunKeyTheFirstClickCreatesKeyAndValueTheSecondDeletesIt) {
  removeRunKey();
  ASSERT_FALSE(runKeyExists());
  Running r = startInTray(inst);

  ASSERT_TRUE(clickAndWait(r, [] { return readRunValue().has_value(); }))
      << "the value was not written";
  const auto v = readRunValue();
  ASSERT_TRUE(v);
  // The path holds blanks and non-ASCII letters: quoted, and stored intact,
  // with a byte count that includes the terminating NUL.
  EXPECT_TRUE(isLaunchersValue(v, inst.exe()))
      << describe(v) << "\nwanted the data for " << inst.exe();
  EXPECT_EQ(v->bytes.size(), 2 * (dataUnits(inst.exe()) + 1));

  ASSERT_TRUE(clickAndWait(r, [] { return !readRunValue().has_value(); }))
      << "the second click did not delete the value: " << describe(readRunValue());
  EXPECT_TRUE(runKeyExists());
  EXPECT_TRUE(messageBoxesOf(r.proc.pid).empty());
  stop(r);
}

// The first mark comes from the value's type alone: text (REG_SZ or
// REG_EXPAND_SZ, whatever it says, however long) reads as on, so the first
// click deletes it; anything else reads as off, so the first click replaces
// it with the launcher's own text value.
TEST_F(AutoStart, TheFirstClickFollowsWhatTheValueReadAs) {
  struct Case {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
    bool readsOn;
  };
  auto text = [](const std::wstring& t) {
    const auto* p = reinterpret_cast<const BYTE*>(t.c_str());
    return std::vector<BYTE>(p, p + (t.size() + 1) * sizeof(wchar_t));
  };
  const DWORD one = 1;
  const auto* oneBytes = reinterpret_cast<const BYTE*>(&one);
  const Case cases[] = {
      {"REG_DWORD", REG_DWORD, {oneBytes, oneBytes + sizeof one}, false},
      {"REG_BINARY", REG_BINARY, {0x22, 0x43, 0x3a, 0x00}, false},
      {"REG_MULTI_SZ", REG_MULTI_SZ, text(std::wstring(L"\"C:\\v.exe\" --background") + L'\0'),
       false},
      {"REG_EXPAND_SZ", REG_EXPAND_SZ, text(L"\"%ProgramFiles%\\VORNA\\v.exe\" --background"), true},
      {"REG_SZ naming another program", REG_SZ, text(L"C:\\Other\\other.exe"), true},
      {"REG_SZ, empty", REG_SZ, text(L""), true},
      {"REG_SZ, longer than any path", REG_SZ, text(L"\"C:\\" + std::wstring(5000, L'x') + L"\""),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeRunValue(c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
    Running r = startInTray(inst);
    if (c.readsOn) {
      EXPECT_TRUE(clickAndWait(r, [] { return !readRunValue().has_value(); }))
          << "read as off: the click did not delete it; " << describe(readRunValue());
    } else {
      EXPECT_TRUE(clickAndWait(r, [&] { return isLaunchersValue(readRunValue(), inst.exe()); }))
          << "read as on: the click did not write it; " << describe(readRunValue());
    }
    stop(r);
  }
}

// The longest path from which Windows starts a program (MAX_PATH less the
// NUL: 259 units) makes a value of 274 units, longer than MAX_PATH: it is
// written whole and reads as on at the next start.
TEST_F(AutoStart, TheLongestStartablePathIsWrittenWholeAndItsValueReadsAsOn) {
  const std::string exe = launcherExe();
  const std::string exeName = exe.substr(exe.find_last_of('\\') + 1);
  // Install names its folder "<tempRoot>\\<pid>-<n> <name>"; this is its second.
  const std::size_t around =
      (tempRoot() + "\\" + std::to_string(GetCurrentProcessId()) + "-1 " + "\\" + exeName).size();
  ASSERT_LT(around, 200u);
  Install deep("VORNA Deep " + std::string(259 - around - 11, 'd'));
  ASSERT_EQ(deep.exe().size(), 259u) << deep.exe();
  ASSERT_TRUE(fileExists(deep.exe()));

  Running first = startInTray(deep);
  ASSERT_TRUE(clickAndWait(first, [&] { return isLaunchersValue(readRunValue(), deep.exe()); }))
      << describe(readRunValue());
  EXPECT_EQ(dataUnits(deep.exe()), 274u);
  const auto v = readRunValue();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->bytes.size(), 2 * (274 + 1));
  stop(first);

  Running second = startInTray(deep);
  EXPECT_TRUE(clickAndWait(second, [] { return !readRunValue().has_value(); }))
      << "the long value read as off: " << describe(readRunValue());
  stop(second);
}

// A key the launcher may not write: every click passes without a word and
// leaves the registry as it was, while the mark flips all the same. Three
// refused clicks (delete, write, delete) leave the mark off, so the first
// click once the key is writable again writes the value; had the mark stayed
// on, it would delete it.
TEST_F(AutoStart, AKeyThatCannotBeWrittenChangesNothingReportsNothingAndTheMarkStillFlips) {
  const std::wstring other = L"C:\\Other\\other.exe";
  writeRunText(REG_SZ, other);
  const auto before = readRunValue();
  ASSERT_TRUE(before);
  Running r = startInTray(inst);  // reads as on
  const auto logBefore = inst.logMessages();

  ASSERT_TRUE(denySetValue()) << "the key's security could not be set";
  for (const char* refused : {"delete", "write", "delete"}) {
    SCOPED_TRACE(refused);
    clickAndPause(r);
    const auto now = readRunValue();
    ASSERT_TRUE(now) << "the value went";
    EXPECT_EQ(now->type, before->type);
    EXPECT_EQ(now->bytes, before->bytes) << describe(now);
    EXPECT_TRUE(messageBoxesOf(r.proc.pid).empty()) << "a refused write shows no box";
    EXPECT_EQ(inst.logMessages(), logBefore) << "a refused write logs nothing";
  }

  saved_.restoreSecurity();
  EXPECT_TRUE(clickAndWait(r, [&] { return isLaunchersValue(readRunValue(), inst.exe()); }))
      << "the mark did not flip on the refused clicks: " << describe(readRunValue());
  EXPECT_TRUE(r.proc.running());
  stop(r);
}

}  // namespace
}  // namespace vorna::test
