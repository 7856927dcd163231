/*
 * Reads the data after the first byte twice, once as UTF-8 and once as UTF-16 units, and sends
 * each reading through both converters. The results are judged by the validators of
 * check_support.h and by expected values built here, and the first broken rule ends the check.
 */
#pragma once
// UTF-8 and UTF-16 conversion: valid text goes there and back unchanged;
// anything else gives well-formed text (each broken part one U+FFFD) that
// then converts stably; the ASCII case mappings touch only ASCII letters.
#include "check_support.h"
#include "platform/unicode.h"

namespace vorna::fuzz {

inline Finding checkText(std::string_view input) {
  const Steered in = steered(input);
  const std::uint8_t steer = in.steer;
  const std::string_view bytes = in.data;
  const auto show = [&](const std::string& rule) { return rule + ": [" + escaped(bytes) + "]"; };

  const std::u16string u = utf8To16(bytes);
  if (!wellFormedUtf16(u)) return show("utf8To16 gives broken UTF-16");
  // No sequence gives more units than it has bytes: four bytes become a surrogate pair, three a
  // single unit.
  if (u.size() > bytes.size()) return show("utf8To16 longer than its input");
  const std::string back = utf16To8(u);
  if (!validUtf8(back)) return show("utf16To8 gives broken UTF-8");
  // Compared with u, not with the input, because broken bytes have already become U+FFFD there.
  if (utf8To16(back) != u) return show("conversion not stable");
  if (validUtf8(bytes) && back != bytes) return show("valid UTF-8 changed by a round trip");

  // The same bytes as UTF-16 units, little-endian.
  std::u16string units;
  // An odd last byte is left out; the bytes 41 D8 give the unit 0xD841.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   static_cast<unsigned char>(bytes[i + 1]) << 8);
  const std::string eight = utf16To8(units);
  if (!validUtf8(eight)) return show("utf16To8 of units gives broken UTF-8");
  std::u16string mended = units;
  // Builds the expected text: a pair is stepped over whole, so D800 D800 DC00 becomes FFFD D800
  // DC00.
  for (std::size_t i = 0; i < mended.size(); ++i) {
    const bool high = mended[i] >= 0xD800 && mended[i] <= 0xDBFF;
    if (high && i + 1 < mended.size() && mended[i + 1] >= 0xDC00 && mended[i + 1] <= 0xDFFF)
      ++i;
    else if (high || (mended[i] >= 0xDC00 && mended[i] <= 0xDFFF))
      mended[i] = 0xFFFD;
  }
  if (utf8To16(eight) != mended) return show("UTF-16 round trip changed more than lone surrogates");

  const std::string lower = asciiLower(bytes), upper = asciiUpper(bytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    const char wl = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    const char wu = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    // The sizes are compared first, so a shorter result is never indexed past its end.
    if (lower.size() != bytes.size() || upper.size() != bytes.size() || lower[i] != wl ||
        upper[i] != wu)
      return show("ASCII case mapping");
  }
  (void)steer;
  return std::nullopt;
}

}  // namespace vorna::fuzz
