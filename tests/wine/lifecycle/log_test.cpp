// Several processes appending to the launcher log at once.
#include <gtest/gtest.h>

#include <regex>

#include "harness/harness.h"

namespace vorna::test {
namespace {

// Starts four writers side by side and, once all have ended, reads the log back: no line may be
// lost, torn or out of its writer's order.
TEST(LauncherLog, LinesOfWritersInSeveralProcessesStayWhole) {
  Install inst;
  const std::string writer = inst.path("log_writer.exe");
  // The writer logs to the installation its program file lies in, hence the copy.
  ASSERT_TRUE(copyFile(standinsDir() + "\\log_writer.exe", writer));
  constexpr int kWriters = 4, kLines = 1000;
  std::vector<Proc> procs;
  for (int w = 0; w < kWriters; ++w) procs.push_back(start(writer, {std::to_string(w), std::to_string(kLines)}));
  for (auto& p : procs) {
    ASSERT_TRUE(p.waitExit(120s));
    EXPECT_EQ(p.exitCode(), 0u);
  }
  const auto lines = inst.logLines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kWriters * kLines));
  // One letter and its 199 repeats match the writer's padding of 200.
  const std::regex format(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d writer (\d) line (\d+) ([a-z])\3{199})");
  std::vector<int> next(kWriters, 0);
  for (const auto& l : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, format)) << "torn or malformed: " << l;
    const int w = std::stoi(m[1]);
    // The pattern lets through ids 0 to 9, but next has only four places.
    ASSERT_LT(w, kWriters);
    EXPECT_EQ(m[3].str()[0], 'a' + w);
    EXPECT_EQ(std::stoi(m[2]), next[static_cast<std::size_t>(w)]++) << "one writer's lines keep their order";
  }
}

}  // namespace
}  // namespace vorna::test
