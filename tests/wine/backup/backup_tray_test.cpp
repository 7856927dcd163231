// "Back up now" in the tray of a running launcher, beside a hung backup of
// that same tray and beside a --backup run.
#include <gtest/gtest.h>

#include <set>

#include "backup/backup_world.h"
#include "harness/tray_driver.h"

namespace vorna::test {
namespace {

TEST(BackupTray, BackUpNowAndABackupSwitchGoOnBesideAHungBackupOfTheTray) {
  BackupWorld w;
  const std::string books = booksContent(30000);
  ASSERT_TRUE(writeFile(w.books(), books));
  writeFile(w.inst.path("backup.js"), "partial 100\nhangfirst\ncopy\nexit 0\n");
  const std::string from = stampNow();
  Proc primary = w.startLauncher({"--background"});
  ASSERT_TRUE(primary);
  const HWND window = waitTrayWindow(primary.pid, 15s);
  ASSERT_TRUE(window) << "no tray window";
  ASSERT_TRUE(waitTrayTip(testAppName() + " - running at " + testUrl(), 30s));
  const auto backUpNow = [&] {
    const HWND menu = openTrayMenu(window);
    ASSERT_TRUE(menu) << "the menu did not open";
    chooseMenuItem(menu, menu::backup);
    ASSERT_TRUE(waitUntil([&] { return openMenuOf(primary.pid) == nullptr; }, 5s));
  };

  // The tray's first backup hangs in its script.
  backUpNow();
  ASSERT_TRUE(waitUntil([&] { return fileExists(w.inst.path("backup.js.hung")); }, 30s))
      << "the first script did not start";
  // A second click, then a --backup run, each end in their own "Backup saved".
  backUpNow();
  std::vector<std::string> saved;
  saved.push_back(takeBox(primary));
  Proc oneShot = w.startBackup();
  ASSERT_TRUE(oneShot);
  saved.push_back(takeLastBox(oneShot));
  EXPECT_TRUE(messageBoxesOf(primary.pid).empty()) << "the hung backup showed a box";

  std::set<std::string> savedFiles;
  for (const auto& text : saved) {
    ASSERT_EQ(text.rfind("Backup saved:\n", 0), 0u) << text;
    const std::string dest = text.substr(14, text.size() - 14 - kSavedTail.size());
    EXPECT_EQ(readFile(dest), books) << dest;
    savedFiles.insert(dest.substr(w.backupsFolder().size() + 1));
  }
  EXPECT_EQ(savedFiles.size(), 2u);
  std::size_t cutShort = 0;
  for (const auto& f : filesIn(w.backupsFolder())) {
    if (!isBackupName(f, testStem(), from, stampNow())) continue;  // the hung one's claim
    if (savedFiles.count(f)) continue;
    ++cutShort;
    EXPECT_EQ(readFile(w.backupsFolder() + "\\" + f), books.substr(0, 100))
        << "the hung backup's file was written over";
  }
  EXPECT_EQ(cutShort, 1u) << "the hung backup's file is missing";

  EXPECT_EQ(runToEnd(w.inst.exe(), {"--stop"}, {}, 30s), std::optional<DWORD>(0));
  EXPECT_TRUE(primary.waitExit(15s));
}

}  // namespace
}  // namespace vorna::test
