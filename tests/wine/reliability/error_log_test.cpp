// Error logs the server may leave behind: binary, broken UTF-8, hundreds of
// megabytes, or nothing but blank lines. Each ends in the warning box with
// the log's last lines between its fixed texts, and the launcher stays
// usable: no crash, no hang.
#include <gtest/gtest.h>

#include <random>

#include "platform/unicode.h"
#include "reliability_world.h"
#include "server/error_tail.h"

namespace vorna::test {
namespace {

const std::string kSupport = VORNA_TEST_SUPPORT;

std::string binaryLog() {
  std::mt19937 rng(7);
  std::string s;
  for (int i = 0; i < 4096; ++i) s += static_cast<char>(i % 41 == 40 ? '\n' : rng() & 0xFF);
  return s + "\nlast words\n";
}

std::string brokenUtf8Log() {
  return "\xc3\x28 broken pair\n\xff\xfe reversed mark\r\n\xed\xa0\x80 surrogate\n"
         "overlong \xc0\xaf slash\ncut at the end \xe2\x82\n\xf4\x90\x80\x80 beyond U+10FFFF\n"
         "valid B\xc3\xbc"
         "cher \xe6\x97\xa5\xe6\x9c\xac\n";
}

// Four megabytes of "ä" in the last line, after one short line.
std::string longLineLog() {
  std::string s = "first words\r\n";
  for (int i = 0; i < 2000000; ++i) s += "\xc3\xa4";
  return s;
}

std::string withoutNulOrReplacement(std::string s) {
  std::erase(s, '\0');
  for (std::size_t at; (at = s.find("\xef\xbf\xbd")) != std::string::npos;) s.erase(at, 3);
  return s;
}

struct Log {
  const char* name;
  std::string steering;  // how the stand-in writes the log before it ends
  std::string tail;      // what the box shows between its fixed texts
};

// Starts a primary whose server writes the log as told and ends with 5, and
// checks the warning box and that the launcher still stops cleanly.
void expectWarningWithTail(const Log& log) {
  SCOPED_TRACE(log.name);
  const std::string app = testAppName();
  stopAnyPrimary();
  installShellOpenRecorder();
  Install inst("Error log");
  ASSERT_TRUE(writeFile(inst.path("binary.log"), binaryLog()));
  ASSERT_TRUE(writeFile(inst.path("broken.log"), brokenUtf8Log()));
  ASSERT_TRUE(writeFile(inst.path("long.log"), longLineLog()));
  inst.setServerScript("listen\ndelay 1000\n" + log.steering + "exit 5\n");
  Proc primary = inst.launch({"--background"});
  ASSERT_TRUE(primary);
  ASSERT_TRUE(inst.waitLog("server ended: exit status 5", 120s)) << "the server did not end";
  HWND box = waitMessageBox(primary.pid, 60s);
  ASSERT_TRUE(box) << "no warning box within a minute of the end";

  // The box shows UTF-16: what cannot be converted reads as U+FFFD. A NUL
  // cannot stand in a box's text; dropped or shown as U+FFFD, it must not
  // cut off the rest of the message.
  const std::string want = app + " stopped unexpectedly.\n\n" + utf16To8(utf8To16(log.tail)) +
                           "\n\nUse \"Open " + app +
                           "\" in the tray menu to start it again. Your books are not affected. "
                           "If it keeps happening, send the file " +
                           inst.dataDir() + "\\server-errors.log to " + kSupport + ".";
  EXPECT_EQ(withoutNulOrReplacement(boxText(box)), withoutNulOrReplacement(want));
  pressOk(box);
  EXPECT_EQ(runToEnd(inst.exe(), {"--stop"}, {}, 30s), std::optional<DWORD>(0));
  ASSERT_TRUE(primary.waitExit(15s));
  EXPECT_EQ(primary.exitCode(), 0u);
}

TEST(ErrorLogs, BrokenHugeOrBlankLogsEndInTheWarningBoxWithTheLastLines) {
  const std::string fill(98, 'x');
  // 2 million lines of 99 bytes: 198 MB; the three lines after them end it.
  std::string hugeTail;
  for (int i = 0; i < 5; ++i) hugeTail += fill + "\n";
  hugeTail += "one\ntwo\nthree";
  const Log logs[] = {
      {"broken UTF-8", "errcopy broken.log\n", errorTail(brokenUtf8Log())},
      {"about 200 MB", "errfill 2000000 " + fill + "\nstderr one\nstderr two\nstderr three\n",
       hugeTail},
      {"60 MB of blank lines", "errfill 10000000 \t  \r\n", ""},
  };
  for (const Log& log : logs) expectWarningWithTail(log);
}

TEST(ErrorLogs, ABinaryLogWithNulsDoesNotCutOffTheMessage) {
  expectWarningWithTail({"binary", "errcopy binary.log\n", errorTail(binaryLog())});
}

TEST(ErrorLogs, AVeryLongLineIsCutToWhatAPersonCanRead) {
  std::string cut = "first words\n";
  for (int i = 0; i < 499; ++i) cut += "\xc3\xa4";
  expectWarningWithTail({"one line of four megabytes", "errcopy long.log\n", cut + "\xe2\x80\xa6"});
}

}  // namespace
}  // namespace vorna::test
