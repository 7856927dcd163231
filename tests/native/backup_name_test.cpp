#include "actions/backup_name.h"

#include <gtest/gtest.h>

namespace vorna {
namespace {

constexpr LocalTime kJan31{2026, 1, 31, 14, 5, 9};

TEST(BackupName, DefaultAppNameGivesTheDocumentedNames) {
  EXPECT_EQ(backupsFolderName("VORNA Accounting"), "VORNA Accounting Backups");
  EXPECT_EQ(backupStem("VORNA Accounting"), "vorna-accounting");
  EXPECT_EQ(backupFileName(backupStem("VORNA Accounting"), kJan31),
            "vorna-accounting-20260131-140509.db");
}

TEST(BackupName, EverySpaceBecomesOneHyphen) {
  struct Case {
    const char* appName;
    const char* stem;
  };
  const Case cases[] = {
      {"VORNA  Accounting", "vorna--accounting"},  // a run of spaces is not merged
      {" Lead", "-lead"},
      {"Trail ", "trail-"},
      {"   ", "---"},
      {"NoSpace", "nospace"},
      {"Tab\tStays", "tab\tstays"},  // only the space character is replaced
      {"A\\B C", "a\\b-c"},          // unlike object names, backslashes stay
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(backupStem(c.appName), c.stem) << c.appName;
}

TEST(BackupName, LowerCasingIsTheCallersAndSeesTheHyphenatedName) {
  // ASCII lowering leaves the bytes of other letters alone...
  EXPECT_EQ(backupStem("Bücher ÄRZTE"), "bücher-Ärzte");
  // ...and a caller's mapping receives the text with hyphens already in it.
  const LowerCase marker = [](std::string_view s) { return "[" + std::string(s) + "]"; };
  EXPECT_EQ(backupStem("Ab  Cd", marker), "[Ab--Cd]");
}

TEST(BackupName, TimeStampIsZeroPadded) {
  struct Case {
    LocalTime t;
    const char* name;
  };
  const Case cases[] = {
      {{2026, 1, 2, 3, 4, 5}, "x-20260102-030405.db"},
      {{2026, 12, 31, 23, 59, 59}, "x-20261231-235959.db"},
      {{2027, 10, 10, 0, 0, 0}, "x-20271010-000000.db"},
      {{999, 1, 1, 0, 0, 0}, "x-09990101-000000.db"},
  };
  for (const auto& c : cases) EXPECT_EQ(backupFileName("x", c.t), c.name);
}

}  // namespace
}  // namespace vorna
