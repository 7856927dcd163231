/*
 * Pins the exact wording of the user-facing notices and tray tooltips by comparing each built
 * string with a full literal. Inputs go in as plain arguments, and no state passes from one test
 * to the next. The failure boxes are covered in two halves: one test checks how their middle lines
 * are chosen and joined, while others pass such lines in ready-made and check the text around
 * them. A change of wording, spacing or line breaks therefore has to be made here too.
 */
#include "server/server_texts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vorna {
namespace {

// The expected texts below spell this path out again, so a change here must be repeated in each of
// them.
const char kLog[] = "C:\\Apps\\Books\\data\\server-errors.log";

TEST(Notices, StartFailure) {
  // The inner call supplies the reason, so this checks both functions at once. The result ends
  // without a full stop because neither adds one.
  EXPECT_EQ(startFailedText("VORNA Accounting",
                            missingEngineError("C:\\Apps\\Books\\runtime\\node.exe")),
            "VORNA Accounting could not start:\n\nthe program engine is missing "
            "(C:\\Apps\\Books\\runtime\\node.exe). Please run the setup again");
  // A backslash and a space in the name pass through unchanged, and the error keeps its own single
  // full stop.
  EXPECT_EQ(startFailedText("A\\B C", "fork/exec x: Access is denied."),
            "A\\B C could not start:\n\nfork/exec x: Access is denied.");
}

TEST(Notices, NotAnswering) {
  EXPECT_EQ(notAnsweringText("VORNA Accounting", "Error: boom\n    at run.js:1", kLog,
                             "help@example.org"),
            "VORNA Accounting could not start.\n\nError: boom\n    at run.js:1\n\nPlease run the "
            "latest setup again. Your books are not affected. If it still does not start, send "
            "the file C:\\Apps\\Books\\data\\server-errors.log to help@example.org.");
  // Without lines from the log, only the fixed texts' line breaks stand between them.
  EXPECT_EQ(notAnsweringText("X", "", kLog, "s@e"),
            "X could not start.\n\n\n\nPlease run the latest setup again. Your books are not "
            "affected. If it still does not start, send the file "
            "C:\\Apps\\Books\\data\\server-errors.log to s@e.");
}

TEST(Notices, StoppedUnexpectedly) {
  EXPECT_EQ(stoppedUnexpectedlyText("VORNA Accounting", "killed", kLog, "help@example.org"),
            "VORNA Accounting stopped unexpectedly.\n\nkilled\n\nUse \"Open VORNA Accounting\" in "
            "the tray menu to start it again. Your books are not affected. If it keeps happening, "
            "send the file C:\\Apps\\Books\\data\\server-errors.log to help@example.org.");
  // An empty reason leaves its place empty: the two breaks before it and the two after it meet as
  // four. The name appears twice, also inside the quoted menu entry.
  EXPECT_EQ(stoppedUnexpectedlyText("X", "", kLog, "s@e"),
            "X stopped unexpectedly.\n\n\n\nUse \"Open X\" in the tray menu to start it again. "
            "Your books are not affected. If it keeps happening, send the file "
            "C:\\Apps\\Books\\data\\server-errors.log to s@e.");
}

// The middle of the failure boxes: the log's lines, or the failure to open
// the log for this start in place of whatever an earlier start left there,
// and the plain words about another program on [::1] before either.
TEST(Notices, FailureLines) {
  struct Case {
    const char* name;
    bool otherOnIpv6;
    // Empty when the log was opened; a value replaces the tail, even one that has text.
    std::optional<std::string> logFailure;
    const char* tail;
    std::string expected;
  };
  // The port appears twice here and must match the one passed to failureLines in the loop.
  const std::string other =
      "Another program on this computer already uses port 3107, which the books server needs "
      "(it answers at [::1]:3107). Close that program or restart the computer.";
  // The line break belongs between two parts only: with an empty log, the expected text is `other`
  // with no break after it.
  const Case cases[] = {
      {"the log's lines alone", false, std::nullopt, "boom\nat run.js:1", "boom\nat run.js:1"},
      {"an empty log", false, std::nullopt, "", ""},
      {"a log that could not be opened hides the file's old lines", false,
       std::string("Access denied."), "lines of an earlier start",
       "The error log could not be opened for this start: Access denied."},
      {"another program on [::1], and the log's lines", true, std::nullopt,
       "cannot listen on [::1]:3107", other + "\ncannot listen on [::1]:3107"},
      {"another program on [::1], and an empty log", true, std::nullopt, "", other},
      {"another program on [::1], and a log that could not be opened", true,
       std::string("Access denied."), "old",
       other + "\nThe error log could not be opened for this start: Access denied."},
  };
  for (const Case& c : cases) {
    // Names the failing row, since all rows share one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureLines("3107", c.otherOnIpv6, c.logFailure, c.tail), c.expected);
  }
}

TEST(Notices, Tooltips) {
  EXPECT_EQ(startingTooltip("VORNA Accounting"), "VORNA Accounting - starting...");
  EXPECT_EQ(runningTooltip("VORNA Accounting", "http://localhost:3000"),
            "VORNA Accounting - running at http://localhost:3000");
  EXPECT_EQ(stoppedTooltip("VORNA Accounting"), "VORNA Accounting - stopped");
}

}  // namespace
}  // namespace vorna
