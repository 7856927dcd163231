// A display name with letters beyond ASCII and two spaces in a row: the
// folder keeps it as it is, the file name lowers every letter and gives each
// space its own hyphen.
#include <gtest/gtest.h>

#include "backup/backup_world.h"

namespace vorna::test {
namespace {

TEST(BackupNames, NonAsciiNameIsLoweredAndHyphenated) {
  ASSERT_EQ(testAppName(), "Vörna  Ärzte");
  BackupWorld w;
  const std::string books = booksContent(4000);
  ASSERT_TRUE(writeFile(w.books(), books));
  const std::string from = stampNow();
  Proc p = w.startBackup();
  ASSERT_TRUE(p);
  const std::string box = takeLastBox(p);

  const std::string folder = w.docs + "\\Vörna  Ärzte Backups";
  const auto files = filesIn(folder);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(isBackupName(files[0], "vörna--ärzte", from, stampNow())) << files[0];
  EXPECT_EQ(readFile(folder + "\\" + files[0]), books);
  EXPECT_EQ(box, "Backup saved:\n" + folder + "\\" + files[0] +
                     "\n\nCopy this file to a USB drive or cloud folder for safe keeping.");
}

}  // namespace
}  // namespace vorna::test
