#include "server/error_tail.h"

#include <gtest/gtest.h>

namespace vorna {
namespace {

TEST(ErrorTail, ShowsTheLastEightLinesWithoutWarningsOrCarriageReturns) {
  std::string log;
  for (int i = 1; i <= 20; ++i) {
    if (i % 5 == 0)
      log += "(node:42) ExperimentalWarning: SQLite is an experimental feature " +
             std::to_string(i) + "\r\n";
    else if (i % 7 == 0)
      log += "(Use `node --trace-warnings ...` to show where the warning was created)\r\n";
    else
      log += "error " + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
  }
  EXPECT_EQ(errorTail(log),
            "error 9\nerror 11\nerror 12\nerror 13\nerror 16\nerror 17\nerror 18\nerror 19");
}

TEST(ErrorTail, GivesTheEmptyTextForNothingButBlankLines) {
  EXPECT_EQ(errorTail(""), "");
  EXPECT_EQ(errorTail("\n\n\r\n"), "");
  EXPECT_EQ(errorTail("  \t\n\r\r\n \v\f \n"), "");
  EXPECT_EQ(errorTail("\xC2\xA0\n\xE3\x80\x80\n\xE2\x80\x83"), "");  // no-break, ideographic, em space
}

TEST(ErrorTail, KeepsFewerLinesWholeAndInOrder) {
  EXPECT_EQ(errorTail("first\nsecond"), "first\nsecond");
  EXPECT_EQ(errorTail("only\n"), "only");
  EXPECT_EQ(errorTail("\n\nonly\n\n"), "only");
}

TEST(ErrorTail, KeepsTheLinesOwnWhiteSpace) {
  EXPECT_EQ(errorTail("  indented\t\n\tat x.js:1 \r\n"), "  indented\t\n\tat x.js:1 ");
}

TEST(ErrorTail, RemovesCarriageReturnsWhereverTheyStand) {
  EXPECT_EQ(errorTail("a\rb\r\r\nc\r"), "ab\nc");
  EXPECT_EQ(errorTail("\rx"), "x");
}

TEST(ErrorTail, MatchesTheWarningMarkersExactly) {
  EXPECT_EQ(errorTail("experimentalwarning\nTRACE-WARNINGS\nExperimentalWarning\ntrace-warnings"),
            "experimentalwarning\nTRACE-WARNINGS");
  EXPECT_EQ(errorTail("x trace-warnings y\nkept"), "kept");
}

TEST(ErrorTail, CountsTheEightFromTheEnd) {
  std::string log;
  for (int i = 1; i <= 9; ++i) log += std::to_string(i) + "\n";
  EXPECT_EQ(errorTail(log), "2\n3\n4\n5\n6\n7\n8\n9");
  log.clear();
  for (int i = 1; i <= 8; ++i) log += std::to_string(i) + "\n";
  EXPECT_EQ(errorTail(log), "1\n2\n3\n4\n5\n6\n7\n8");
}

TEST(ErrorTail, TreatsBrokenUtf8AsText) {
  EXPECT_EQ(errorTail("\xC2\n\xFF\n\xC0\xA0\n"), "\xC2\n\xFF\n\xC0\xA0");  // none of them is a space
  EXPECT_EQ(errorTail("Fehler: Bücher\n"), "Fehler: Bücher");
}

}  // namespace
}  // namespace vorna
