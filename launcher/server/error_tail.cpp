#include "server/error_tail.h"

#include <deque>

#include "platform/unicode.h"

namespace vorna {
namespace {

// One code point of UTF-8 at s[i]; advances i. What is not valid UTF-8
// reads as U+FFFD, which is no white space.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  const Utf8Char c = decodeUtf8(s, i);
  i += c.length;
  return c.cp;
}

// Unicode white space, as a runtime's trimming understands it.
bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool isBlank(std::string_view line) {
  for (std::size_t i = 0; i < line.size();)
    if (!isSpace(nextCodePoint(line, i))) return false;
  return true;
}

}  // namespace

bool isRuntimeWarning(std::string_view line) {
  return line.find("ExperimentalWarning") != std::string_view::npos ||
         line.find("trace-warnings") != std::string_view::npos;
}

std::string withoutReturns(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != '\r') clean += c;
  return clean;
}

std::string readableLine(std::string_view line) {
  std::size_t chars = 0;
  std::size_t cut = 0;  // where the first kTailLineChars - 1 characters end
  for (std::size_t i = 0; i < line.size();) {
    nextCodePoint(line, i);
    if (++chars == kTailLineChars - 1) cut = i;
    if (chars > kTailLineChars) return std::string(line.substr(0, cut)) + "\u2026";
  }
  return std::string(line);
}

std::string errorTail(std::string_view text) {
  const std::string clean = withoutReturns(text);

  std::deque<std::string_view> kept;
  std::string_view rest = clean;
  for (;;) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    if (!isBlank(line) && !isRuntimeWarning(line)) {
      kept.push_back(line);
      if (kept.size() > kErrorTailLines) kept.pop_front();
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }

  std::string out;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (k) out += '\n';
    out += readableLine(kept[k]);
  }
  return out;
}

}  // namespace vorna
