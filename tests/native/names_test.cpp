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
