/*
 * Splits a raw command line by hand, maps an argument to the process's mode and makes an argument
 * fit for the log. Both public splitters skip the program's name first, then let nextArgument
 * consume one argument at a time through an index it advances. No state is kept between calls.
 */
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

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Past the program's name and the blanks after it.
std::size_t afterProgram(std::string_view line) {
  std::size_t i = 0;
  if (!line.empty() && line[0] == '"') {
    const std::size_t close = line.find('"', 1);
    // An unclosed quote makes the whole line the program's name, leaving no arguments.
    i = close == std::string_view::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && !isBlank(line[i])) ++i;
  }
  while (i < line.size() && isBlank(line[i])) ++i;
  return i;
}

// The argument that begins at `i`; `i` ends past it and the blanks after it.
std::string nextArgument(std::string_view line, std::size_t& i) {
  std::string argument;
  int quotes = 0;  // 1 inside a quoted part
  while (i < line.size() && !(quotes == 0 && isBlank(line[i]))) {
    if (line[i] != '\\' && line[i] != '"') {
      argument += line[i++];
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && line[i] == '\\') ++i;
    const std::size_t backslashes = i - start;
    if (i == line.size() || line[i] != '"') {
      argument.append(backslashes, '\\');
      continue;
    }
    // Three backslashes and a quote give one backslash and a literal quote; two give one
    // backslash, and the quote opens or closes a part.
    argument.append(backslashes / 2, '\\');
    if (backslashes % 2 == 1)
      argument += '"';
    else
      ++quotes;
    // Outside a quoted part, """ counts 1, 2, 3: one literal quote is added and the count returns
    // to 0.
    for (++i; i < line.size() && line[i] == '"'; ++i) {
      if (++quotes == 3) {
        argument += '"';
        quotes = 0;
      }
    }
    // Two means opened and closed, so blanks split again: the closing quote of "a b" arrives here
    // with 2.
    if (quotes == 2) quotes = 0;
  }
  while (i < line.size() && isBlank(line[i])) ++i;
  return argument;
}

}  // namespace

std::string firstArgument(std::string_view line) {
  std::size_t i = afterProgram(line);
  return nextArgument(line, i);
}

std::vector<std::string> arguments(std::string_view line) {
  std::vector<std::string> all;
  // The loop tests the position, not the text, so an argument written as "" is kept as an empty
  // element.
  for (std::size_t i = afterProgram(line); i < line.size();) all.push_back(nextArgument(line, i));
  return all;
}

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
    // An invalid byte is escaped alone and decoding resumes at the next one; a line feed becomes
    // \x0a.
    if (!c.valid || (len == 1 && mustEscape(cp))) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(argument[i]), 2);
      ++i;
    } else if (mustEscape(cp)) {
      out += "\\u";
      // Four digits are enough, since the highest code point mustEscape accepts is U+2069.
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
