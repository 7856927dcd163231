/*
 * Words a child's exit code as an error: 3 gives "exit status 3", 0xC0000005 gives "exit status
 * 0xc0000005".
 */
#include "server/exit_status.h"

#include <cstdio>

namespace vorna {

MaybeError exitStatus(std::uint32_t code) {
  if (code == 0) return std::nullopt;
  if (code < 65536) return fail("exit status " + std::to_string(code));
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(code));
  return fail(std::string("exit status 0x") + hex);
}

}  // namespace vorna
