/*
 * Checks path handling as plain text, from the cleaning of one path, through the joining of parts,
 * to the folders derived from the executable's path. The later steps build on the earlier rules: a
 * root keeps its backslash, other trailing separators go, and a path with nothing left becomes
 * ".". The cases use made-up paths and need no such folders on the disk. Both slash directions are
 * accepted as input, and the results use backslashes.
 */
#include "core/paths.h"

#include <gtest/gtest.h>

#include "core/layout.h"

namespace vorna {
namespace {

struct PathCase {
  const char* in;
  const char* out;
};

TEST(NormalizePath, FollowsTheJoiningRules) {
  const PathCase cases[] = {
      {R"(C:\Apps\Books)", R"(C:\Apps\Books)"},
      {"C:/Apps/Books/", R"(C:\Apps\Books)"},
      {R"(C:\\Apps\\\Books\\)", R"(C:\Apps\Books)"},
      {R"(C:\Apps\.\Books\.)", R"(C:\Apps\Books)"},
      {R"(C:\Apps\Old\..\Books)", R"(C:\Apps\Books)"},
      {R"(C:\..\Books)", R"(C:\Books)"},  // ".." stays at the root
      {R"(C:\)", R"(C:\)"},
      {"C:/", R"(C:\)"},
      {R"(C:\Apps\..)", R"(C:\)"},
      {"C:", "C:"},
      {"", "."},
      {".", "."},
      {R"(.\)", "."},
      {R"(a\..)", "."},
      {R"(..\a)", R"(..\a)"},
      {R"(..\..\a\..\b)", R"(..\..\b)"},
      {R"(data)", R"(data)"},
      {R"(\Apps\\Books)", R"(\Apps\Books)"},
      // The volume of a UNC or long path keeps its leading separators.
      {R"(\\server\share\Apps\\Books\)", R"(\\server\share\Apps\Books)"},
      {"//server/share/x", R"(\\server\share\x)"},
      {R"(\\server\share)", R"(\\server\share)"},
      {R"(\\?\C:\Long\.\Path\)", R"(\\?\C:\Long\Path)"},
      {R"(\\?\\x)", R"(\\?\x)"},  // no doubled separator after a device prefix
      {"C:\\Ünïcödé\\Bücher", "C:\\Ünïcödé\\Bücher"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizePath(c.in), c.out) << "input: " << c.in;
}

TEST(JoinPath, PutsOneBackslashBetweenPartsAndSkipsEmptyOnes) {
  EXPECT_EQ(joinPath({R"(C:\Apps\Books)", "data"}), R"(C:\Apps\Books\data)");
  // The first part already ends in a backslash, which must not be doubled.
  EXPECT_EQ(joinPath({R"(C:\Apps\Books\)", "runtime", "node.exe"}), R"(C:\Apps\Books\runtime\node.exe)");
  EXPECT_EQ(joinPath({R"(C:\)", "data"}), R"(C:\data)");
  // A skipped empty part leaves no separator behind. Otherwise the relative result would turn into
  // \Microsoft\Edge, a path from the root of the current drive.
  EXPECT_EQ(joinPath({"", R"(Microsoft\Edge)"}), R"(Microsoft\Edge)");
  EXPECT_EQ(joinPath({R"(C:\Program Files (x86))", R"(Microsoft\Edge\Application\msedge.exe)"}),
            R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)");
}

TEST(Layout, IsDerivedFromTheExecutablePath) {
  struct Case {
    const char* exe;
    const char* exeDir;
    const char* dataDir;
    const char* nodeExe;
  };
  const Case cases[] = {
      {R"(C:\Apps\Books\VORNA Accounting.exe)", R"(C:\Apps\Books)", R"(C:\Apps\Books\data)",
       R"(C:\Apps\Books\runtime\node.exe)"},
      {R"(C:\VORNA Accounting.exe)", R"(C:\)", R"(C:\data)", R"(C:\runtime\node.exe)"},
      {"", ".", "data", R"(runtime\node.exe)"},  // the path could not be had
      {R"(\\nas\apps\Books\VORNA Accounting.exe)", R"(\\nas\apps\Books)", R"(\\nas\apps\Books\data)",
       R"(\\nas\apps\Books\runtime\node.exe)"},
  };
  for (const auto& c : cases) {
    const Layout l = layoutFor(c.exe);
    EXPECT_EQ(l.exeDir, c.exeDir) << c.exe;
    EXPECT_EQ(l.dataDir, c.dataDir) << c.exe;
    EXPECT_EQ(l.nodeExe, c.nodeExe) << c.exe;
  }
}

}  // namespace
}  // namespace vorna
