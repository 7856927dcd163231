#include "core/names.h"

#include <gtest/gtest.h>

#include <random>

#include "app/arguments.h"
#include "argv_parse.h"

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

TEST(Arguments, TheFirstArgumentIsTheSecondItemOfTheSystemsSplit) {
  struct Case {
    const char* line;
    const char* argument;
  };
  const Case cases[] = {
      {"", ""},
      {"p", ""},
      {"p   \t", ""},
      {"p --stop", "--stop"},
      {"p\t--stop other", "--stop"},
      {R"("C:\Program Files\V A\V A.exe" --backup)", "--backup"},
      {R"("C:\V A.exe"--stop)", "--stop"},          // the name ends at its closing quote
      {R"("C:\a\"--stop)", "--stop"},              // no escapes in the name
      {R"(C:\p.exe"q --stop)", "--stop"},           // an unquoted name takes its quotes along
      {R"("unterminated name)", ""},
      {R"(p "--stop")", "--stop"},
      {R"(p --st"op")", "--stop"},
      {R"(p "two words" x)", "two words"},
      {R"(p "")", ""},
      {R"(p a\\"b c" d)", R"(a\b c)"},
      {R"(p a\\\"b c)", R"(a\"b)"},
      {R"(p a\\b)", R"(a\\b)"},
      {R"(p trailing\)", R"(trailing\)"},
      {R"(p """)", "\""},
      {R"(p a"b"" c)", R"(ab")"},
      {R"(p """""" x)", "\"\""},
      {R"(p "unterminated)", "unterminated"},
      {"p \"line\nbreak\"", "line\nbreak"},
      {"p \xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(firstArgument(c.line), c.argument) << "line: " << c.line;

  // Lines of the characters that matter, against the reference split (which
  // the Windows tests hold against the system's own).
  const char alphabet[] = {'a', ' ', '\t', '"', '"', '\\', '\\', '\xC3', '\xA9'};
  std::mt19937 rng(20261226);
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    for (std::size_t n = rng() % 14; n; --n) line += alphabet[rng() % std::size(alphabet)];
    const auto items = test::parseCommandLine(line);
    ASSERT_EQ(firstArgument(line), items.size() > 1 ? items[1] : "") << "line: [" << line << "]";
    const std::vector<std::string> rest(items.begin() + (items.empty() ? 0 : 1), items.end());
    ASSERT_EQ(arguments(line), rest) << "line: [" << line << "]";
  }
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
