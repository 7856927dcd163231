// A launcher that cannot load a system library, or a function of one, says
// which in its log (and in a box when the window library is there) and ends
// with exit code 0, in each way it is started. The library is taken away
// with Wine's per-program DllOverrides from a copy of the launcher under a
// file name of its own, so no other launcher of the test run loses it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "platform/text.h"

namespace vorna::test {
namespace {

using platform::toWide;

// The libraries named are disabled for the program `exeName` while this lives.
class LibrariesTakenAway {
 public:
  LibrariesTakenAway(const std::string& exeName, const std::vector<std::string>& dlls)
      : key_(L"Software\\Wine\\AppDefaults\\" + toWide(exeName) + L"\\DllOverrides") {
    for (const auto& dll : dlls)
      ok_ = ok_ && RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), toWide(dll).c_str(), REG_SZ, L"",
                                   sizeof(wchar_t)) == ERROR_SUCCESS;
  }
  ~LibrariesTakenAway() {
    RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
    const std::wstring app = key_.substr(0, key_.rfind(L'\\'));
    RegDeleteKeyW(HKEY_CURRENT_USER, app.c_str());
  }
  LibrariesTakenAway(const LibrariesTakenAway&) = delete;
  LibrariesTakenAway& operator=(const LibrariesTakenAway&) = delete;
  bool ok() const { return ok_; }

 private:
  std::wstring key_;
  bool ok_ = true;
};

std::vector<std::string> failureLines(const Install& inst) {
  std::vector<std::string> found;
  for (const auto& m : inst.logMessages())
    if (m.rfind("could not load ", 0) == 0) found.push_back(m);
  return found;
}

class MissingLibrary : public ::testing::Test {
 protected:
  void SetUp() override { stopAnyPrimary(); }
  void TearDown() override { stopAnyPrimary(); }

  // A copy of the launcher in the installation, under its own file name.
  std::string copyAs(const std::string& fileName) {
    const std::string path = inst.path(fileName);
    EXPECT_TRUE(copyFile(inst.exe(), path));
    return path;
  }

  Install inst;
};

// Started without a library, the launcher names it and the function it
// wanted; the box comes when user32 is there, and the log line either way.
TEST_F(MissingLibrary, EachWayOfStartingNamesWhatItCouldNotLoadAndEndsWithZero) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* dll;
    const char* named;  // the library the launcher could not load
    bool primaryRuns;  // a primary of the installation runs beside it
    bool box;          // user32 is there to show one
  };
  const Case cases[] = {
      {"a start without shell32", {}, "shell32", "shell32", false, true},
      // Wine's user32 needs gdi32: then user32 is what cannot be loaded.
      {"a start without gdi32", {"--background"}, "gdi32", "user32", false, false},
      {"a second start without user32", {}, "user32", "user32", true, false},
      {"a --backup without shell32", {"--backup"}, "shell32", "shell32", false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string exeName = "vorna-missing-" + std::to_string(n++) + ".exe";
    const std::string exe = copyAs(exeName);
    writeFile(inst.dataDir() + "\\app.db", "books");
    Proc primary;
    if (c.primaryRuns) {
      primary = inst.launch({"--background"});
      ASSERT_TRUE(waitUntil([] { return portOpen(testPort()); }, 20s)) << "waited 20 s for the primary's server";
    }
    const std::size_t before = failureLines(inst).size();
    LibrariesTakenAway away(exeName, {c.dll});
    ASSERT_TRUE(away.ok());
    Proc p = start(exe, c.args, {}, inst.dir());
    ASSERT_TRUE(p);
    const std::string named = std::string("could not load ") + c.named + ".dll!";
    if (c.box) {
      HWND box = waitMessageBox(p.pid, 20s);
      ASSERT_TRUE(box) << "waited 20 s for the box that names " << c.dll;
      EXPECT_NE(boxText(box).find(named), std::string::npos) << boxText(box);
      pressOk(box);
    }
    ASSERT_TRUE(p.waitExit(20s)) << "waited 20 s for the launcher without " << c.dll << " to end";
    EXPECT_EQ(p.exitCode(), 0u);
    const auto lines = failureLines(inst);
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back().rfind(named, 0), 0u) << lines.back();
    // The system's words for the failure follow the function's name.
    EXPECT_NE(lines.back().find(": "), std::string::npos) << lines.back();
    EXPECT_TRUE(waitUntil([&] { return processesUnder(inst.path("runtime")).size() == (c.primaryRuns ? 1u : 0u); }, 10s))
        << "a server of the failed launcher outlived it";
    if (c.primaryRuns) {
      ASSERT_TRUE(primary.running()) << "the primary must not be touched";
      stopAnyPrimary();
      ASSERT_TRUE(primary.waitExit(20s));
    }
  }
}

// A --stop loads no window, shell, COM or registry library at all: without
// every one of them it still stops the primary, and says nothing.
TEST_F(MissingLibrary, AStopWithoutTheWindowLibrariesStillStopsThePrimary) {
  const std::string exeName = "vorna-missing-stop.exe";
  const std::string exe = copyAs(exeName);
  Proc primary = inst.launch({"--background"});
  ASSERT_TRUE(waitUntil([] { return portOpen(testPort()); }, 20s)) << "waited 20 s for the primary's server";
  LibrariesTakenAway away(exeName, {"user32", "gdi32", "shell32", "ole32", "advapi32"});
  ASSERT_TRUE(away.ok());
  const auto code = runToEnd(exe, {"--stop"}, {}, 30s);
  ASSERT_TRUE(code) << "waited 30 s for the --stop to end";
  EXPECT_EQ(*code, 0u);
  ASSERT_TRUE(primary.waitExit(20s)) << "waited 20 s for the primary to stop";
  EXPECT_TRUE(failureLines(inst).empty());
  EXPECT_EQ(inst.logCount("quit requested by another program"), 1);
}

// The setup's backup program without shell32 names what it could not load
// where the setup reads a failure's cause (the result file) and in the setup
// log, and reports the backup as not made.
TEST_F(MissingLibrary, TheSetupsBackupNamesTheLibraryInItsResult) {
  const char* program = std::getenv("VORNA_TEST_SETUP_BACKUP");
  if (!program || !*program) GTEST_SKIP() << "the setup is not built here (no makensis)";
  const std::string exeName = "vorna-missing-setup-backup.exe";
  const std::string exe = inst.path(exeName);
  ASSERT_TRUE(copyFile(windowsPath(program), exe));
  makeDirs(inst.dataDir());
  ASSERT_TRUE(writeFile(inst.dataDir() + "\\app.db", "books"));
  const std::string result = inst.path("result.txt");
  LibrariesTakenAway away(exeName, {"shell32"});
  ASSERT_TRUE(away.ok());
  const auto code = runToEnd(exe, {inst.dir(), inst.path("runtime\\node.exe"), inst.path("backup.js"), result}, {}, 30s);
  ASSERT_TRUE(code) << "waited 30 s for the setup's backup program to end";
  EXPECT_EQ(*code, 1u);
  const auto raw = readFile(result);
  ASSERT_TRUE(raw) << "no result file";
  // UTF-16LE with a byte-order mark; the texts here are ASCII.
  std::string text;
  for (std::size_t i = 2; i + 1 < raw->size(); i += 2) text += (*raw)[i];
  EXPECT_EQ(text.rfind("could not load shell32.dll!", 0), 0u) << text;
  const auto log = readFile(inst.dataDir() + "\\setup.log");
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("nothing was replaced: could not load shell32.dll!"), std::string::npos) << *log;
}

}  // namespace
}  // namespace vorna::test
