/*
 * Builds a command line by quoting the program and each argument; quoteArg holds back a run of
 * backslashes until the character after it shows how many to write.
 */
#include "server/command_line.h"

namespace vorna {

std::string quoteArg(std::string_view item) {
  const bool quoted = item.empty() || item.find_first_of(" \t") != std::string_view::npos;
  std::string out;
  out.reserve(item.size() + 2);
  if (quoted) out += '"';
  std::size_t backslashes = 0;
  for (char c : item) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only in front of a quote.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(quoted ? backslashes * 2 : backslashes, '\\');
  if (quoted) out += '"';
  return out;
}

std::string commandLine(std::string_view program, const std::vector<std::string>& args) {
  std::string line = quoteArg(program);
  for (const auto& a : args) {
    line += ' ';
    line += quoteArg(a);
  }
  return line;
}

}  // namespace vorna
