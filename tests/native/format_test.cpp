/*
 * Checks the texts that go into the log: messages built from a format and values, the timed line
 * around them, and the wording of system errors.
 */
#include "core/format.h"

#include <gtest/gtest.h>

#include "platform/error.h"
#include "core/log_line.h"

namespace vorna {
namespace {

TEST(Format, VerbsPrintTextIntegersAndErrors) {
  const MaybeError none;
  const MaybeError some = fail("exit status 3");
  EXPECT_EQ(formatMessage("launcher %s started (%s)", {"10.98", ""}), "launcher 10.98 started ()");
  EXPECT_EQ(formatMessage("server started pid %d", {1234}), "server started pid 1234");
  EXPECT_EQ(formatMessage("%d %d", {-7, 0}), "-7 0");
  EXPECT_EQ(formatMessage("server ended: %v", {none}), "server ended: <nil>");
  EXPECT_EQ(formatMessage("server ended: %v", {some}), "server ended: exit status 3");
  EXPECT_EQ(formatMessage("quit requested by another program", {}), "quit requested by another program");
  EXPECT_EQ(formatMessage("100%% sure", {}), "100% sure");
}

// Inserted text is not scanned again, so a percent sign in an error message prints as it is.
TEST(Format, ValuesAreNeverReadAsFormats) {
  EXPECT_EQ(formatMessage("job: %v", {MaybeError(fail("50% %s done"))}), "job: 50% %s done");
  EXPECT_EQ(formatMessage("%s", {"%d%v"}), "%d%v");
}

// A verb without a value and values without a verb both leave a visible mark in the text, and the
// rest of the message still prints.
TEST(Format, WrongCallsShowInsteadOfReadingPastTheValues) {
  EXPECT_EQ(formatMessage("a %s b %d", {"x"}), "a x b %!d(MISSING)");
  EXPECT_EQ(formatMessage("plain", {"x", 2}), "plain%!(EXTRA x 2)");
  EXPECT_EQ(formatMessage("trailing %", {}), "trailing %");
}

TEST(LogLine, IsTimeSpaceMessageLineFeed) {
  EXPECT_EQ(logLine({2026, 1, 31, 14, 5, 9}, "launcher 10.98 started ()"),
            "2026-01-31 14:05:09 launcher 10.98 started ()\n");
  // The year is padded to four digits.
  EXPECT_EQ(formatLogTime({999, 12, 1, 0, 0, 0}), "0999-12-01 00:00:00");
}

TEST(SystemErrorText, TrimsLineBreaksAndFallsBackToTheCode) {
  EXPECT_EQ(systemErrorText("The system cannot find the file specified.\r\n", 2),
            "The system cannot find the file specified.");
  // Only line breaks at the end are trimmed; the one inside stays.
  EXPECT_EQ(systemErrorText("Two\r\nlines\n\n", 5), "Two\r\nlines");
  EXPECT_EQ(systemErrorText("", 4294967295UL), "winapi error #4294967295");
  // The text is empty only after trimming, so the fallback must be decided after that step.
  EXPECT_EQ(systemErrorText("\r\n", 1234), "winapi error #1234");
}

}  // namespace
}  // namespace vorna
