#pragma once
// UTF-8 inside the program, UTF-16 at the Windows boundary. Invalid input
// (broken UTF-8, lone surrogates) becomes U+FFFD, as the system's own
// converters do without their strict flag.
#include <string>
#include <string_view>

namespace vorna {

std::u16string utf8To16(std::string_view s);
std::string utf16To8(std::u16string_view s);

// Lower-cases ASCII letters only; used where a comparison is defined on names
// that the system itself compares without regard to case.
std::string asciiLower(std::string_view s);
std::string asciiUpper(std::string_view s);

}  // namespace vorna
