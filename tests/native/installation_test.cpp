/*
 * Checks when an installation counts as incomplete and what the user is then told, without
 * touching the disk. Each test fills one shared set of paths, and the lookup passed to
 * incompleteInstallation answers from it.
 */
#include "core/installation.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vorna {
namespace {

// The paths that exist in the program folder of the case at hand.
std::set<std::string>& existing() {
  // Outlives each case, so a test must assign the whole set before its check or it sees the paths
  // of the case before.
  static std::set<std::string> paths;
  return paths;
}
bool exists(std::string_view p) { return existing().count(std::string(p)) > 0; }

TEST(Installation, OnlyTheSetAsideFolderMarksItIncomplete) {
  const Layout l = layoutFor(R"(C:\Apps\VORNA Accounting\VORNA Accounting.exe)");
  struct Case {
    const char* what;
    std::set<std::string> paths;
    bool incomplete;
  };
  // The false cases with a similar name are near misses: a longer name with the same beginning,
  // and the exact name one level too deep or too high.
  const Case cases[] = {
      {"a whole installation", {R"(C:\Apps\VORNA Accounting\run.js)"}, false},
      {"nothing but the launcher", {}, false},
      {"the set-aside folder", {R"(C:\Apps\VORNA Accounting\setup-replaced-files)"}, true},
      {"the folder a finished setup removes last",
       {R"(C:\Apps\VORNA Accounting\setup-replaced-files-to-remove)"},
       false},
      {"the name in the data folder", {R"(C:\Apps\VORNA Accounting\data\setup-replaced-files)"}, false},
      {"the name beside the program folder", {R"(C:\Apps\setup-replaced-files)"}, false},
  };
  for (const Case& c : cases) {
    existing() = c.paths;
    // An empty reason stands for a complete installation.
    EXPECT_EQ(!incompleteInstallation(l, exists).empty(), c.incomplete) << c.what;
  }
}

TEST(Installation, TheReasonNamesTheLeftFolderAndTheBoxAsksForTheSetup) {
  const Layout l = layoutFor(R"(D:\Bücher Programm\v.exe)");
  existing() = {R"(D:\Bücher Programm\setup-replaced-files)"};
  const std::string reason = incompleteInstallation(l, exists);
  EXPECT_NE(reason.find(R"(D:\Bücher Programm\setup-replaced-files)"), std::string::npos) << reason;
  const std::string box = incompleteInstallationBox("Books", reason);
  // Searching backwards from position 0 can match only at the very start, so this tests the box's
  // opening words.
  EXPECT_EQ(box.rfind("Books could not start:\n\n" + reason + ".\n\n", 0), 0U) << box;
  EXPECT_NE(box.find("Run the setup of Books again"), std::string::npos) << box;
}

}  // namespace
}  // namespace vorna
