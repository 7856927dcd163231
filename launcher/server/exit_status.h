#pragma once
// How the end of a child process prints: absent for exit code 0, else
// "exit status N" (decimal below 65536) or "exit status 0x..." (lower-case
// hexadecimal, the code taken as an unsigned 32-bit number).
#include <cstdint>

#include "platform/error.h"

namespace vorna {

MaybeError exitStatus(std::uint32_t code);

}  // namespace vorna
