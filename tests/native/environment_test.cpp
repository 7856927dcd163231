/*
 * Follows an environment from a list of NAME=value entries to the block of UTF-16 text made from
 * it. serverEnvironment drops and appends the server's own settings, prepareEnvironment then
 * removes duplicates, adds SYSTEMROOT if needed and sorts, and environmentBlock joins the entries.
 * The order matters: serverEnvironment may leave an older entry of a name in place and rely on
 * prepareEnvironment to keep the last one.
 */
#include "server/environment.h"

#include <gtest/gtest.h>

namespace vorna {
namespace {

using V = std::vector<std::string>;

// The search skips the first character because per-drive entries begin with an equals sign, which
// belongs to their name.
TEST(EnvName, IsTheTextBeforeTheFirstEqualsSignAfterTheFirstCharacter) {
  const std::pair<const char*, const char*> cases[] = {
      {"PATH=C:\\bin", "PATH"},
      {"=C:=C:\\Books", "=C:"},   // per-drive current folder
      {"==x", "="},
      {"=", "="},
      {"A==b", "A"},
      {"A=", "A"},
      {"NOEQUALS", "NOEQUALS"},
      {"", ""},
      {"Bücher=1", "Bücher"},
  };
  for (const auto& [entry, name] : cases) EXPECT_EQ(envName(entry), name) << "entry: " << entry;
}

// The surviving entry keeps its own spelling: path=c stays in lower case although PATH came before
// it.
TEST(PrepareEnvironment, KeepsTheLastEntryOfANameWhateverItsCase) {
  EXPECT_EQ(prepareEnvironment({"Path=a", "PATH=b", "path=c", "SYSTEMROOT=C:\\w"}, "X"),
            (V{"path=c", "SYSTEMROOT=C:\\w"}));
  EXPECT_EQ(prepareEnvironment({"=C:=C:\\a", "=c:=C:\\b", "SystemRoot=C:\\w"}, "X"),
            (V{"=c:=C:\\b", "SystemRoot=C:\\w"}));
}

TEST(PrepareEnvironment, AddsSystemRootOnlyWhenNoEntryHasThatName) {
  EXPECT_EQ(prepareEnvironment({"A=1"}, "C:\\windows"), (V{"A=1", "SYSTEMROOT=C:\\windows"}));
  EXPECT_EQ(prepareEnvironment({"A=1"}, ""), (V{"A=1", "SYSTEMROOT="}));
  EXPECT_EQ(prepareEnvironment({"systemroot=D:\\nt", "A=1"}, "C:\\windows"),
            (V{"A=1", "systemroot=D:\\nt"}));
  // The whole name has to match, so SYSTEMROOTX does not count as SYSTEMROOT.
  EXPECT_EQ(prepareEnvironment({"SYSTEMROOTX=1"}, "C:\\w"), (V{"SYSTEMROOT=C:\\w", "SYSTEMROOTX=1"}));
  EXPECT_EQ(prepareEnvironment({}, "C:\\w"), (V{"SYSTEMROOT=C:\\w"}));
}

// Names are compared, not whole entries: A=2 comes before a1=4 because "a" is a prefix of "a1",
// while by whole entry '1' (0x31) would sort before '=' (0x3D).
TEST(PrepareEnvironment, SortsByLowerCasedNameByteByByte) {
  // '=' (0x3D) < '_' (0x5F) < 'a' (0x61); UTF-8 lead bytes come after ASCII;
  // lower-casing puts "_x" before letters, where upper-casing would not.
  EXPECT_EQ(prepareEnvironment({"b=1", "Zed=5", "ä=6", "A=2", "_x=3", "=C:=c", "a1=4",
                                "SystemRoot=w", "A_B=7", "AB=8"},
                               "unused"),
            (V{"=C:=c", "_x=3", "A=2", "a1=4", "A_B=7", "AB=8", "b=1", "SystemRoot=w", "Zed=5",
               "ä=6"}));
}

TEST(PrepareEnvironment, DropsEmptyEntriesAndKeepsEntriesWithoutValue) {
  EXPECT_EQ(prepareEnvironment({"", "B=", "", "A", "SYSTEMROOT=w"}, "x"),
            (V{"A", "B=", "SYSTEMROOT=w"}));
}

TEST(EnvironmentBlock, IsUtf16WithANulAfterEachEntryAndOneMore) {
  // The length is given because the text holds NULs that would otherwise end it early: 3 + 1 for
  // the first entry, 8 + 1 for the second and 1 to close make 14.
  EXPECT_EQ(environmentBlock({"A=1", "B=Bücher"}), std::u16string(u"A=1\0B=B\u00fccher\0\0", 14));
  EXPECT_EQ(environmentBlock({"K=日本"}), std::u16string(u"K=\u65e5\u672c\0\0", 6));
  // An empty list still gives two NULs, not just the closing one.
  EXPECT_EQ(environmentBlock({}), std::u16string(u"\0\0", 2));
}

TEST(ServerEnvironment, ReplacesTheFourNamesWhateverTheirCase) {
  const V own = {"=C:=C:\\Books", "port=1234",      "Node_Options=--inspect", "VORNA_LAUNCHER=9.1",
                 "PORTAL=keep",   "HOST=0.0.0.0",   "data_dir=elsewhere",     "PATH=C:\\bin",
                 "PORT",          "NODE_OPTIONSX=1", "XPORT=2",               "nOdE_oPtIoNs="};
  // NODE_OPTIONS is dropped with nothing put in its place. The old VORNA_LAUNCHER=9.1 is still
  // there, but the new one stands after it and so wins later.
  EXPECT_EQ(serverEnvironment(own, "3000", "C:\\Books\\data", "10.98"),
            (V{"=C:=C:\\Books", "VORNA_LAUNCHER=9.1", "PORTAL=keep", "PATH=C:\\bin", "PORT",
               "NODE_OPTIONSX=1", "XPORT=2", "PORT=3000", "HOST=127.0.0.1",
               "DATA_DIR=C:\\Books\\data", "VORNA_LAUNCHER=10.98"}));
}

TEST(ServerEnvironment, PreparedHasOneEntryForEachOfTheFourInNameOrder) {
  const V own = {"port=1234", "Node_Options=--inspect", "VORNA_LAUNCHER=9.1", "PORTAL=keep",
                 "vorna_launcher=9.0", "SystemRoot=C:\\windows", "Path=C:\\bin"};
  // Three launcher entries meet here, 9.1, 9.0 and the appended 10.98, and the last is kept.
  EXPECT_EQ(prepareEnvironment(serverEnvironment(own, "3000", "C:\\Bü cher\\data", "10.98"), "x"),
            (V{"DATA_DIR=C:\\Bü cher\\data", "HOST=127.0.0.1", "Path=C:\\bin", "PORT=3000",
               "PORTAL=keep", "SystemRoot=C:\\windows", "VORNA_LAUNCHER=10.98"}));
}

}  // namespace
}  // namespace vorna
