#pragma once
// A child's command line: quoting a program and any arguments and splitting
// the line again by the rules a Windows child reads it with gives back the
// same items; exactly the items that need it are enclosed in quotes.
#include "../tests/native/argv_parse.h"
#include "check_support.h"
#include "server/command_line.h"

namespace vorna::fuzz {

inline bool needsQuotes(std::string_view item) {
  return item.empty() || item.find_first_of(" \t") != std::string_view::npos;
}

// The program's own item is read back up to the next quote, without escapes:
// a path never holds a quote, and a quoted one never ends in a backslash.
inline std::string programFrom(std::string item) {
  std::erase(item, '"');
  if (needsQuotes(item))
    while (!item.empty() && item.back() == '\\') item.pop_back();
  return item;
}

inline Finding checkQuoting(std::string_view input) {
  static const char* const kPrograms[] = {
      "C:\\Books\\runtime\\node.exe",
      "C:\\Program Files\\VORNA \xc3\x9cn\xc3\xaf\\runtime\\node.exe", "explorer.exe",
      "T:\\runtime\\node.exe", "\\\\server\\share\\a b\\node.exe"};
  const Steered in = steered(input);
  const std::uint8_t steer = in.steer;
  const std::string_view data = in.data;
  // A command line ends at a NUL, so no item can hold one.
  std::vector<std::string> args = splitAt(data, '\0');
  std::string program;
  if (steer & 0x80) {
    program = programFrom(args.front());
    args.erase(args.begin());
  } else {
    program = kPrograms[steer % std::size(kPrograms)];
  }

  const std::string line = commandLine(program, args);
  std::vector<std::string> want{program};
  want.insert(want.end(), args.begin(), args.end());
  const std::vector<std::string> got = test::parseCommandLine(line);
  if (got != want) {
    std::string what = "command line does not split back: " + escaped(line) + " gives";
    for (const auto& g : got) what += " [" + escaped(g) + "]";
    return what;
  }
  for (const auto& a : want) {
    const std::string q = quoteArg(a);
    if ((!q.empty() && q.front() == '"') != needsQuotes(a))
      return "item quoted against the rule: [" + escaped(a) + "] as " + escaped(q);
  }
  return std::nullopt;
}

}  // namespace vorna::fuzz
