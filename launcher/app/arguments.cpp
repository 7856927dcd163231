#include "app/arguments.h"

#include <cstdint>

#include "platform/unicode.h"

namespace vorna {
namespace {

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
    const Utf8Char c = decodeUtf8(argument, i);
    const char32_t cp = c.cp;
    const std::size_t len = c.length;
    if (!c.valid || (len == 1 && mustEscape(cp))) {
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
