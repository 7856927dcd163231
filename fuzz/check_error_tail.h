#pragma once
// The lines of the server's error log shown to the user: at most eight, no
// "\r", no blank line, no runtime warning, none longer than a box shows, each
// a line of the log (without its "\r"s, cut as a box shows it) and in the
// log's order; and when the log holds few lines that can be kept at all, every
// line that surely is kept is there.
#include <algorithm>

#include "check_support.h"
#include "server/error_tail.h"

namespace vorna::fuzz {

inline bool hasWarningMarker(std::string_view s) {
  return s.find("ExperimentalWarning") != std::string_view::npos ||
         s.find("trace-warnings") != std::string_view::npos;
}

inline bool asciiBlank(std::string_view s) {
  for (char c : s)
    if (!((c >= 0x09 && c <= 0x0D) || c == ' ')) return false;
  return true;
}

// A line that any trimming keeps: it holds a printable ASCII character.
inline bool surelyNotBlank(std::string_view s) {
  for (char c : s)
    if (c > 0x20 && c < 0x7F) return true;
  return false;
}

// True when `part` is a subsequence of `whole`.
inline bool inOrder(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  std::size_t k = 0;
  for (const auto& w : whole)
    if (k < part.size() && part[k] == w) ++k;
  return k == part.size();
}

inline Finding checkErrorTail(std::string_view input) {
  const std::string out = errorTail(input);
  std::string clean(input);
  std::erase(clean, '\r');
  const std::vector<std::string> whole = splitAt(clean, '\n');
  std::vector<std::string> lines;
  for (const auto& l : whole) lines.push_back(readableLine(l));
  const std::vector<std::string> shown =
      out.empty() ? std::vector<std::string>{} : splitAt(out, '\n');
  const auto show = [&](const std::string& rule) {
    return "errorTail: " + rule + " for [" + escaped(input) + "]: [" + escaped(out) + "]";
  };
  if (shown.size() > kErrorTailLines) return show("more than eight lines");
  if (out.find('\r') != std::string::npos) return show("carriage return");
  for (const auto& l : shown) {
    // Each character begins with a byte that is no continuation byte.
    const auto starts = std::count_if(l.begin(), l.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    if (static_cast<std::size_t>(starts) > kTailLineChars) return show("line too long");
    if (asciiBlank(l)) return show("blank line");
    if (hasWarningMarker(l)) return show("warning line");
  }
  if (!inOrder(shown, lines)) return show("line not from the log, or out of order");

  std::vector<std::string> sure;
  std::size_t possible = 0;
  for (std::size_t k = 0; k < whole.size(); ++k) {
    if (hasWarningMarker(whole[k]) || asciiBlank(whole[k])) continue;
    ++possible;
    if (surelyNotBlank(whole[k])) sure.push_back(lines[k]);
  }
  if (shown.size() < std::min(sure.size(), kErrorTailLines)) return show("too few lines");
  if (possible <= kErrorTailLines && !inOrder(sure, shown)) return show("a line was dropped");
  return std::nullopt;
}

}  // namespace vorna::fuzz
