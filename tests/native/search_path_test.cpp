/*
 * Checks how a bare program name is turned into full paths to try, from a PATH text passed in as
 * an argument. One function tells whether a name has no folder or drive; the other lists
 * candidates in PATH order. No candidate needs to exist.
 */
#include "server/search_path.h"

#include <gtest/gtest.h>

namespace vorna {
namespace {

using V = std::vector<std::string>;

TEST(IsBareName, IsAProgramWithoutFolderOrDrive) {
  EXPECT_TRUE(isBareName("explorer.exe"));
  EXPECT_TRUE(isBareName("node"));
  // C:x.exe has no separator, but its drive alone means it is not bare.
  for (const char* p : {"", "C:\\Windows\\explorer.exe", "bin\\x.exe", ".\\x.exe", "C:x.exe",
                        "bin/x.exe", "\\\\server\\share\\x.exe"})
    EXPECT_FALSE(isBareName(p)) << p;
}

TEST(PathCandidates, LooksOnlyInAbsolutePathFolders) {
  // Five of the eleven entries remain. C:bin depends on the drive's current folder and \rooted on
  // the current drive, so neither is absolute. Quotes and outer spaces are removed before an entry
  // is judged.
  EXPECT_EQ(pathCandidates("explorer.exe",
                           "C:\\windows;;.;bin;C:bin;\\rooted;\"C:\\Program Files\\Tools\";"
                           "D:/tools/;\\\\server\\share\\bin; C:\\spaced ;..\\up"),
            (V{"C:\\windows\\explorer.exe", "C:\\Program Files\\Tools\\explorer.exe",
               "D:\\tools\\explorer.exe", "\\\\server\\share\\bin\\explorer.exe",
               "C:\\spaced\\explorer.exe"}));
  EXPECT_EQ(pathCandidates("x.exe", ""), V{});
  EXPECT_EQ(pathCandidates("x.exe", ".;;"), V{});
}

TEST(PathCandidates, TriesExeForANameWithoutExtension) {
  // The name as given comes before the one with .exe added.
  EXPECT_EQ(pathCandidates("explorer", "C:\\windows"),
            (V{"C:\\windows\\explorer", "C:\\windows\\explorer.exe"}));
  EXPECT_EQ(pathCandidates("Bücher.exe", "C:\\Prögramme\\"), (V{"C:\\Prögramme\\Bücher.exe"}));
}

}  // namespace
}  // namespace vorna
