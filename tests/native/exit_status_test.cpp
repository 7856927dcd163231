/*
 * Checks that exit code 0 gives no error and that the other codes give one whose text switches
 * from decimal to hexadecimal above 65535.
 */
#include "server/exit_status.h"

#include <gtest/gtest.h>

#include "core/format.h"

namespace vorna {
namespace {

TEST(ExitStatus, PrintsAsTheServerEndedLineShowsIt) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "<nil>"},
      {1, "exit status 1"},
      {3, "exit status 3"},
      {259, "exit status 259"},
      {65535, "exit status 65535"},
      {65536, "exit status 0x10000"},
      {0xC0000005u, "exit status 0xc0000005"},
      {0xC000013Au, "exit status 0xc000013a"},
      {0xFFFFFFFFu, "exit status 0xffffffff"},
  };
  for (const auto& [code, text] : cases) {
    const MaybeError e = exitStatus(code);
    // Printing through %v also covers the empty error, which shows as <nil>.
    EXPECT_EQ(formatMessage("%v", {e}), text) << "code " << code;
    EXPECT_EQ(e.has_value(), code != 0);
  }
}

}  // namespace
}  // namespace vorna
