// Hostile input from the world the launcher runs in: installation paths full
// of characters that quoting and the shell treat specially, environments
// with duplicate names, per-drive entries and no SYSTEMROOT, and a data
// folder that is a file. Each reaches the server child by the rules, and the
// launcher stays quiet and ends with 0.
#include <gtest/gtest.h>

#include <set>

#include "reliability_world.h"

namespace vorna::test {
namespace {

// How the child's command line quotes an item that holds a blank.
std::string q(const std::string& item) { return "\"" + item + "\""; }

class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    stopAnyPrimary();
    installShellOpenRecorder();
  }
  void TearDown() override { stopAnyPrimary(); }

  // Stops the primary from outside and checks that both end with 0 and that
  // nothing was shown on the way.
  static void stop(const Install& inst, const Proc& primary) {
    EXPECT_TRUE(messageBoxesOf(primary.pid).empty()) << "a box was shown";
    EXPECT_EQ(runToEnd(inst.exe(), {"--stop"}, {}, 30s), std::optional<DWORD>(0));
    ASSERT_TRUE(primary.waitExit(15s));
    EXPECT_EQ(primary.exitCode(), 0u);
  }
};

TEST_F(Input, InstallationPathsReachTheServerWhole) {
  const std::string names[] = {
      "50% & ^caret! (x86) [a] {b} #1 ~$`'", "semi;colon,comma=equals+plus@at",
      "two  blanks and .dots. inside",
      "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac \xd0\xa0\xd1\x83\xd1\x81 "
      "\xd7\xa2\xd7\x91 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80",  // Greek, Cyrillic, Hebrew,
                                                                     // Chinese, an emoji
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    Install inst(name);
    inst.setServerScript("record\nlisten\n");
    Proc primary = inst.launch({"--background"});
    ASSERT_TRUE(primary);
    const Record r = waitRecord(inst.path("run.js"));
    ASSERT_FALSE(r.empty()) << "the server left no record";
    const std::string node = inst.path("runtime\\node.exe");
    EXPECT_EQ(recorded(r, "cmdline"), q(node) + " " + q(inst.path("run.js")));
    EXPECT_EQ(recorded(r, "arg0"), node);
    EXPECT_EQ(recorded(r, "arg1"), inst.path("run.js"));
    EXPECT_EQ(recorded(r, "argc"), "2");
    EXPECT_EQ(recorded(r, "cwd"), inst.dir());
    const auto env = recordedAll(r, "env");
    EXPECT_EQ(std::count(env.begin(), env.end(), "DATA_DIR=" + inst.dataDir()), 1);
    ASSERT_TRUE(waitUntil([] { return portOpen(testPort()); }, 15s));
    EXPECT_EQ(inst.logCount(startLine("--background")), 1) << "the log lives in the data folder";
    stop(inst, primary);
  }
}

TEST_F(Input, OddEnvironmentsReachTheServerByTheRules) {
  Install inst("Odd environment");
  inst.setServerScript("record\nlisten\n");
  // The test's own environment without SYSTEMROOT, plus the odd entries.
  std::vector<std::string> env;
  for (const auto& e : ownEnvironment())
    if (asciiLowered(entryName(e)) != "systemroot") env.push_back(e);
  const std::vector<std::string> odd = {
      "dupName=first",
      "DUPNAME=second",
      "DupName=third",  // the last one wins
      "=C:=C:\\Books",
      "=D:=D:\\Other place",                              // per-drive folders
      "\xc3\x9cml\xc3\xa4ut=Wert \xc3\x9f \xe6\x97\xa5",  // non-ASCII name and value
      "EMPTY=",
      "EQUALS=a=b==c",
      "Port=1",
      "node_options=--inspect"};
  env.insert(env.end(), odd.begin(), odd.end());
  Started launcher = startWithEnvironment(inst.exe(), {"--background"}, env, inst.dir());
  ASSERT_TRUE(launcher.proc);
  const Record r = waitRecord(inst.path("run.js"));
  ASSERT_FALSE(r.empty()) << "the server left no record";
  const auto childEnv = recordedAll(r, "env");

  std::map<std::string, std::vector<std::string>> byName;
  for (const auto& e : childEnv) byName[asciiLowered(entryName(e))].push_back(e);
  const std::string portEntry = "PORT=" + testPort();
  const std::pair<const char*, const char*> expected[] = {
      {"dupname", "DupName=third"},
      {"=c:", "=C:=C:\\Books"},
      {"=d:", "=D:=D:\\Other place"},
      {"\xc3\x9cml\xc3\xa4ut", "\xc3\x9cml\xc3\xa4ut=Wert \xc3\x9f \xe6\x97\xa5"},
      {"empty", "EMPTY="},
      {"equals", "EQUALS=a=b==c"},
      {"port", portEntry.c_str()},
  };
  for (const auto& [name, entry] : expected)
    EXPECT_EQ(byName[name], std::vector<std::string>{entry}) << name;
  EXPECT_EQ(byName.count("node_options"), 0u);
  // No SYSTEMROOT was given: the child has one all the same, and one only.
  EXPECT_EQ(byName["systemroot"].size(), 1u);
  if (!byName["systemroot"].empty()) {
    EXPECT_NE(byName["systemroot"][0], "SYSTEMROOT=");
  }

  // Sorted by lower-cased name, byte by byte, apart from what Wine appends.
  std::vector<std::string> order;
  for (const auto& e : childEnv) {
    const std::string n = asciiLowered(entryName(e));
    if (n.rfind("wine", 0) != 0 && n != "systemroot" && n != "systemdrive") order.push_back(n);
  }
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  ASSERT_TRUE(waitUntil([] { return portOpen(testPort()); }, 15s));
  stop(inst, launcher.proc);
}

TEST_F(Input, ADataFolderThatIsAFileLeavesTheServerRunningWithoutItsLogs) {
  Install inst("Data is a file");
  ASSERT_TRUE(writeFile(inst.dataDir(), "not a folder"));
  inst.setServerScript("record\nstderr lost\nlisten\n");
  Proc primary = inst.launch({"--background"});
  ASSERT_TRUE(primary);
  const Record r = waitRecord(inst.path("run.js"));
  ASSERT_FALSE(r.empty()) << "the server was not started";
  const auto env = recordedAll(r, "env");
  EXPECT_EQ(std::count(env.begin(), env.end(), "DATA_DIR=" + inst.dataDir()), 1);
  EXPECT_EQ(recorded(r, "stderr"), "char") << "no log file: the null device";
  ASSERT_TRUE(waitUntil([] { return portOpen(testPort()); }, 15s));
  EXPECT_EQ(processesUnder(inst.path("runtime")).size(), 1u);
  Sleep(1000);
  stop(inst, primary);
  EXPECT_EQ(readFile(inst.dataDir()), std::optional<std::string>("not a folder"));
}

}  // namespace
}  // namespace vorna::test
