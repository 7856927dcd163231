#include "core/names.h"

#include <gtest/gtest.h>

#include "app/arguments.h"

namespace vorna {
namespace {

TEST(Names, DefaultSettingsGiveTheDocumentedNames) {
  EXPECT_EQ(url(), "http://localhost:" VORNA_TEST_PORT);
  if (std::string(VORNA_TEST_APP_NAME) == "VORNA Accounting" && std::string(VORNA_TEST_PORT) == "3000") {
    EXPECT_EQ(objName("quit"), "Local\\VORNAAccounting-quit-3000");
    EXPECT_EQ(objName("open"), "Local\\VORNAAccounting-open-3000");
    EXPECT_EQ(objName("running"), "Local\\VORNAAccounting-running-3000");
    EXPECT_EQ(url(), "http://localhost:3000");
  }
}

TEST(Names, ObjectNameDropsOnlySpacesAndBackslashes) {
  EXPECT_EQ(objName("quit", "A\\B C", "3000"), "Local\\ABC-quit-3000");
  EXPECT_EQ(objName("open", "  Mixed Case\\\\App ", "8080"), "Local\\MixedCaseApp-open-8080");
  // Nothing else changes: no case change, other punctuation kept, kind not escaped.
  EXPECT_EQ(objName("Odd/Kind", "Bücher-Ö.1", "1"), "Local\\Bücher-Ö.1-Odd/Kind-1");
  EXPECT_EQ(objName("", "", ""), "Local\\--");
}

TEST(Arguments, OnlyWholeSwitchesCount) {
  struct Case {
    const char* arg;
    Mode mode;
  };
  const Case cases[] = {
      {"", Mode::normal},          {"--background", Mode::background},
      {"--stop", Mode::stop},      {"--backup", Mode::backup},
      {"--stopnow", Mode::normal}, {"stop", Mode::normal},
      {"--stop ", Mode::normal},   {"C:\\books\\file.db", Mode::normal},
  };
  for (const auto& c : cases) EXPECT_EQ(modeOf(c.arg), c.mode) << c.arg;
}

TEST(Arguments, StartLineShowsControlsEscapedAndAllElseAsGiven) {
  struct Case {
    std::string arg;
    std::string logged;
  };
  const Case cases[] = {
      // Ordinary arguments read as they are, backslashes and "%" included.
      {"", ""},
      {"--background", "--background"},
      {"c:\\books\\50% file.db", "c:\\books\\50% file.db"},
      {"\xc3\xa9" "cole \xe2\x82\xac \xf0\x9f\x93\x92", "\xc3\xa9" "cole \xe2\x82\xac \xf0\x9f\x93\x92"},
      {"\\x0a", "\\x0a"},
      // A line break cannot start a line of its own.
      {"x\n2026-01-31 14:05:09 launcher stopped", "x\\x0a2026-01-31 14:05:09 launcher stopped"},
      {"a\r\nb", "a\\x0d\\x0ab"},
      {std::string("\0\x01\t\x1f\x7f", 5), "\\x00\\x01\\x09\\x1f\\x7f"},
      // C1 controls, the separators and the bidirectional controls by code point.
      {"\xc2\x85\xc2\x9f\xc2\xa0", "\\u0085\\u009f\xc2\xa0"},
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", "a\\u2028b\\u2029c"},
      {"\xe2\x80\xae" "fdp.exe", "\\u202efdp.exe"},
      {"\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c",
       "\\u2066\\u2069\\u200e\\u200f\\u061c"},
      {"\xe2\x80\x8b", "\xe2\x80\x8b"},  // a zero-width space breaks no line
      // Bytes that are no UTF-8: each on its own, the text after them intact.
      {"\xff\xc0\x8a\xed\xa0\x80z", "\\xff\\xc0\\x8a\\xed\\xa0\\x80z"},
      {"\xe2\x80", "\\xe2\\x80"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
  };
  for (const auto& c : cases) {
    const std::string logged = loggedArgument(c.arg);
    EXPECT_EQ(logged, c.logged) << c.arg;
    for (char ch : logged) EXPECT_FALSE(ch == '\n' || ch == '\r') << c.arg;
  }
}

}  // namespace
// The setup program's CMake rebuilds the name of the "running" mutex; both
// must name the same object.
TEST(Names, TheBuildsObjectNameIsTheLaunchersOwn) {
  const std::string hex = VORNA_CMAKE_OBJ_NAME_HEX;
  std::string fromCmake;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    fromCmake += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  EXPECT_EQ(fromCmake, objName("running", "  Mixed Case\\App ", "8080"));
  EXPECT_EQ(fromCmake, "Local\\MixedCaseApp-running-8080");
}

}  // namespace vorna
