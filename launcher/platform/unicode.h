#pragma once
// UTF-8 inside the program, UTF-16 at the Windows boundary. Invalid input
// (broken UTF-8, lone surrogates) becomes U+FFFD, as the system's own
// converters do without their strict flag.
#include <string>
#include <string_view>

namespace vorna {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// One character of UTF-8, as every reader of UTF-8 in the program sees it.
struct Utf8Char {
  char32_t cp;         // U+FFFD when not valid
  std::size_t length;  // the bytes it takes, at least 1
  bool valid;
};

// The character that begins at s[i] (i < s.size()). A lead byte with its
// continuation bytes is one character; a sequence that is broken (a missing
// continuation byte), overlong, an encoded surrogate or past U+10FFFF is not
// valid and takes the lead byte and the continuation bytes read before the
// fault; a byte that begins no sequence takes itself alone.
Utf8Char decodeUtf8(std::string_view s, std::size_t i);

std::u16string utf8To16(std::string_view s);
std::string utf16To8(std::u16string_view s);

// Lower-cases ASCII letters only; used where a comparison is defined on names
// that the system itself compares without regard to case.
std::string asciiLower(std::string_view s);
std::string asciiUpper(std::string_view s);

}  // namespace vorna
