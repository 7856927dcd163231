/*
 * Checks how a log is reduced to the few lines worth showing: carriage returns go, blank lines at
 * the ends and lines with a warning marker are dropped, the last eight of the rest are kept, and
 * each is cut to a readable length. Several tests pin the order of these steps, since counting or
 * cutting too early would give another result.
 */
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
  // 20, 15 and 10 are experimental warnings and 14 is a trace hint, so counting back from 19
  // reaches eight lines at 9. Warnings must be dropped before the eight are counted.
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
  // Only the carriage return goes; the blank before it stays.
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
  // The line feed at the end starts no tenth line, so just the 1 is pushed out.
  EXPECT_EQ(errorTail(log), "2\n3\n4\n5\n6\n7\n8\n9");
  log.clear();
  for (int i = 1; i <= 8; ++i) log += std::to_string(i) + "\n";
  EXPECT_EQ(errorTail(log), "1\n2\n3\n4\n5\n6\n7\n8");
}

TEST(ErrorTail, TreatsBrokenUtf8AsText) {
  // C0 A0 is an overlong form of the blank (0x20), which a lenient decoder would take for white
  // space and drop.
  EXPECT_EQ(errorTail("\xC2\n\xFF\n\xC0\xA0\n"), "\xC2\n\xFF\n\xC0\xA0");  // none of them is a space
  EXPECT_EQ(errorTail("Fehler: Bücher\n"), "Fehler: Bücher");
}

std::string times(std::size_t n, std::string_view piece) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += piece;
  return s;
}

// Three bytes in UTF-8, but one character of the limit.
const std::string kEllipsis = "\xe2\x80\xa6";

TEST(ErrorTail, CutsEachLineAtWhatAPersonCanRead) {
  // The 499, 500 and 501 in the table are written for this limit.
  static_assert(kTailLineChars == 500);
  struct Case {
    const char* name;
    std::string line;
    std::string shown;
  };
  // The ellipsis counts towards the limit: 500 characters stay whole, while 501 become 499 and the
  // ellipsis. In the broken sequence at the cut, E2 80 stays together as the 499th character.
  const Case cases[] = {
      {"short", "Error: boom", "Error: boom"},
      {"exactly 500", std::string(500, 'x'), std::string(500, 'x')},
      {"501", std::string(501, 'x'), std::string(499, 'x') + kEllipsis},
      {"a megabyte", std::string(1 << 20, 'y'), std::string(499, 'y') + kEllipsis},
      // Characters, not bytes, are counted, and none is split.
      {"500 two-byte letters", times(500, "\xc3\xa4"), times(500, "\xc3\xa4")},
      {"501 two-byte letters", times(501, "\xc3\xa4"), times(499, "\xc3\xa4") + kEllipsis},
      {"four-byte ones", times(900, "\xf0\x9f\x98\x80"), times(499, "\xf0\x9f\x98\x80") + kEllipsis},
      {"a wide one at the cut", std::string(498, 'a') + "\xe6\x97\xa5\xe6\x9c\xac" + "tail",
       std::string(498, 'a') + "\xe6\x97\xa5" + kEllipsis},
      // Each broken byte is one character.
      {"broken bytes", std::string(600, '\xff'), std::string(499, '\xff') + kEllipsis},
      {"a broken sequence at the cut", std::string(498, 'a') + "\xe2\x80" + "\xc3" + "zzz",
       std::string(498, 'a') + "\xe2\x80" + kEllipsis},
      // Leading white space counts like anything else.
      {"indented", std::string(600, ' ') + "x", std::string(499, ' ') + kEllipsis},
  };
  for (const auto& c : cases) {
    // Each line is cut on its own and again inside a log, where its neighbours must stay
    // untouched.
    EXPECT_EQ(readableLine(c.line), c.shown) << c.name;
    EXPECT_EQ(errorTail("first\n" + c.line + "\r\nlast"), "first\n" + c.shown + "\nlast")
        << c.name;
  }
}

TEST(ErrorTail, CountsTheLineWithoutItsCarriageReturns) {
  // 500 characters and 3000 "\r"s: nothing to cut once they are gone.
  EXPECT_EQ(errorTail(times(500, "x\r\r\r\r\r\r")), std::string(500, 'x'));
  // 1002 bytes, but 501 characters once the returns are gone, so one too many.
  EXPECT_EQ(errorTail(times(501, "x\r")), std::string(499, 'x') + kEllipsis);
}

TEST(ErrorTail, LooksForWarningsInTheWholeLineNotInWhatIsShown) {
  // The marker begins after 801 characters, far beyond the 499 shown, so the search must come
  // before the cut.
  EXPECT_EQ(errorTail(std::string(800, 'x') + " ExperimentalWarning\nkept"), "kept");
}

}  // namespace
}  // namespace vorna
