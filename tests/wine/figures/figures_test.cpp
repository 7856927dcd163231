// The figures the soak reads from another process under Wine, where
// GetProcessHandleCount and GetGuiResources give 0 for any process but the
// caller: two stand-ins that differ only in what they hold must differ by
// exactly that in every figure.
#include <gtest/gtest.h>

#include <functional>

#include "harness/harness.h"
#include "process_figures.h"

namespace vorna::test {
namespace {

struct Maker {
  Proc proc;
  std::string exe;
  std::string linuxDir;
};

// A stand-in holding n of each object and mib MiB of filled memory, under a
// file name of its own so that its Linux process can be told apart.
Maker startMaker(const std::string& dir, int n, int mib) {
  Maker m;
  m.exe = dir + "\\maker-" + std::to_string(n) + "-" + std::to_string(mib) + ".exe";
  EXPECT_TRUE(copyFile(standinsDir() + "\\object_maker.exe", m.exe));
  const std::string ready = m.exe + ".ready";
  m.proc = start(m.exe, {std::to_string(n), std::to_string(mib), ready});
  EXPECT_TRUE(waitUntil([&] { return fileExists(ready); }, 30s)) << m.exe << " never got ready";
  waitUntil([&] { return !(m.linuxDir = bench::linuxProc(m.exe)).empty(); }, 10s);
  return m;
}

class Figures : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tempRoot() + "\\figures-" + std::to_string(GetCurrentProcessId());
    removeTree(dir_);
    makeDirs(dir_);
    few_ = startMaker(dir_, 0, 0);
    many_ = startMaker(dir_, kMore, 0);
    bigger_ = startMaker(dir_, 0, kMoreMiB);
    ASSERT_TRUE(few_.proc && many_.proc && bigger_.proc);
  }
  void TearDown() override {
    for (Maker* m : {&few_, &many_, &bigger_})
      if (m->proc) {
        m->proc.kill();
        m->proc.waitExit(5s);
      }
    removeTree(dir_);
  }
  static constexpr int kMore = 12;
  static constexpr int kMoreMiB = 32;
  std::string dir_;
  Maker few_, many_, bigger_;  // the same but for kMore of each object, or kMoreMiB
};

TEST_F(Figures, EachCountSeesExactlyTheObjectsAnotherProcessHolds) {
  struct Case {
    const char* what;
    std::function<int(const Proc&)> read;
  };
  const Case cases[] = {
      {"handles", [](const Proc& p) { return bench::handleCount(p.pid); }},
      {"GDI objects", [](const Proc& p) { return bench::gdiObjects(p.process.get()); }},
      {"windows", [](const Proc& p) { return bench::windowCount(p.pid); }},
      {"threads", [](const Proc& p) { return bench::threadCount(p.pid); }},
  };
  for (const Case& c : cases) {
    const int few = c.read(few_.proc), many = c.read(many_.proc);
    EXPECT_GT(few, 0) << c.what << ": a running program holds some";
    EXPECT_EQ(many - few, kMore) << c.what << ": " << few << " and " << many;
  }
}

TEST_F(Figures, EachProgramShowsItsOwnMemoryOnLinuxAndOnWindows) {
  ASSERT_FALSE(few_.linuxDir.empty());
  ASSERT_FALSE(bigger_.linuxDir.empty());
  EXPECT_NE(few_.linuxDir, bigger_.linuxDir);
  const double few = bench::statusValue(few_.linuxDir, "RssAnon");
  const double bigger = bench::statusValue(bigger_.linuxDir, "RssAnon");
  // The filled memory, give or take the heap's own pages for it.
  EXPECT_GE(bigger - few, kMoreMiB * 1024.0) << few << " and " << bigger << " KiB";
  EXPECT_LT(bigger - few, (kMoreMiB + 2) * 1024.0) << few << " and " << bigger << " KiB";
  EXPECT_EQ(bench::statusValue(bigger_.linuxDir, "NoSuchKey"), -1);
  // Windows's side of the same memory: committed and private.
  const double fewCommit = bench::privateCommitKiB(few_.proc.process.get());
  const double biggerCommit = bench::privateCommitKiB(bigger_.proc.process.get());
  EXPECT_GT(fewCommit, 0);
  EXPECT_GE(biggerCommit - fewCommit, kMoreMiB * 1024.0) << fewCommit << " and " << biggerCommit;
  EXPECT_LT(biggerCommit - fewCommit, (kMoreMiB + 2) * 1024.0) << fewCommit << " and " << biggerCommit;
}

TEST(FiguresOfNoProcess, ReadAsNothing) {
  EXPECT_EQ(bench::handleCount(0x7ffffff0), 0);
  EXPECT_EQ(bench::windowCount(0x7ffffff0), 0);
  EXPECT_EQ(bench::threadCount(0x7ffffff0), 0);
  EXPECT_EQ(bench::linuxProc("Z:\\no\\such\\program.exe"), "");
}

}  // namespace
}  // namespace vorna::test
