#pragma once
// A reference for how a Windows child splits its command line, written from
// CommandLineToArgvW's documented rules, to check the launcher's quoting
// against (round trips here, and in the fuzz target). The Wine tests check
// this reference against the system's own CommandLineToArgvW.
//
//  - The first item (the program) ends at the next blank or tab, or, when it
//    begins with a quote, at the next quote; backslashes mean nothing in it.
//  - In the other items, 2n backslashes before a quote give n backslashes and
//    the quote opens or closes a quoted part; 2n+1 backslashes before a quote
//    give n backslashes and a literal quote; other backslashes are literal.
//  - Blanks and tabs outside a quoted part end an item.
//  - A run of quotes right after a quote: every third quote of the run is a
//    literal one, and the run leaves the quoted part as an even count would.
#include <string>
#include <string_view>
#include <vector>

namespace vorna::test {

inline std::vector<std::string> parseCommandLine(std::string_view line) {
  std::vector<std::string> items;
  std::size_t i = 0;
  const auto blank = [&](std::size_t k) { return line[k] == ' ' || line[k] == '\t'; };
  if (line.empty()) return items;

  std::string first;
  if (line[0] == '"') {
    for (i = 1; i < line.size() && line[i] != '"'; ++i) first += line[i];
    if (i < line.size()) ++i;  // the closing quote
  } else {
    for (; i < line.size() && !blank(i); ++i) first += line[i];
  }
  items.push_back(first);

  while (i < line.size() && blank(i)) ++i;
  std::string item;
  bool started = false;
  int quotes = 0;  // 1 inside a quoted part
  std::size_t backslashes = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (blank(i) && quotes == 0) {
      if (started) items.push_back(item);
      item.clear();
      started = false;
      backslashes = 0;
      while (i < line.size() && blank(i)) ++i;
      continue;
    }
    started = true;
    if (c == '\\') {
      item += c;
      ++backslashes;
      ++i;
      continue;
    }
    if (c != '"') {
      item += c;
      backslashes = 0;
      ++i;
      continue;
    }
    item.resize(item.size() - backslashes / 2 - backslashes % 2);
    if (backslashes % 2 == 0)
      ++quotes;
    else
      item += '"';
    backslashes = 0;
    for (++i; i < line.size() && line[i] == '"'; ++i) {
      if (++quotes == 3) {
        item += '"';
        quotes = 0;
      }
    }
    if (quotes == 2) quotes = 0;
  }
  if (started) items.push_back(item);
  return items;
}

}  // namespace vorna::test
