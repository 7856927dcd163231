#include "app/arguments.h"

#include <cstdint>

namespace vorna {
namespace {

// The length of the valid UTF-8 sequence at s[i] and its code point, or 0
// when the byte there begins none (broken, overlong, a surrogate, past
// U+10FFFF).
std::size_t sequenceAt(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
  else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3;
  else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4;
  if (len == 0 || i + len > s.size()) return 0;
  char32_t v = b0 & (0x7Fu >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b & 0x3Fu);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kMin[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  cp = v;
  return len;
}

bool mustEscape(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) ||  // C0, DEL, C1
         c == 0x2028 || c == 0x2029 ||            // line and paragraph separators
         c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);  // bidirectional marks, embeddings, overrides, isolates
}

void appendHex(std::string& out, std::uint32_t v, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(v >> shift) & 0xFu];
}

}  // namespace

Mode modeOf(std::string_view a) {
  if (a == "--background") return Mode::background;
  if (a == "--stop") return Mode::stop;
  if (a == "--backup") return Mode::backup;
  return Mode::normal;
}

std::string loggedArgument(std::string_view argument) {
  std::string out;
  out.reserve(argument.size());
  for (std::size_t i = 0; i < argument.size();) {
    char32_t cp = 0;
    const std::size_t len = sequenceAt(argument, i, cp);
    if (len == 0 || (len == 1 && mustEscape(cp))) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(argument[i]), 2);
      ++i;
    } else if (mustEscape(cp)) {
      out += "\\u";
      appendHex(out, cp, 4);
      i += len;
    } else {
      out.append(argument.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace vorna
