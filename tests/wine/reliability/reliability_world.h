#pragma once
// What the reliability tests share: launchers started in ways the harness
// does not offer (many at once, with an environment block given entry by
// entry), the stand-in's records, and counts of the launcher's log lines.
#include <map>
#include <string>
#include <vector>

#include "harness/harness.h"

namespace vorna::test {

// Starts a program with exactly these environment entries ("NAME=value", in
// this order, duplicates and "=C:" names kept). With `suspended` its first
// thread waits for resume().
struct Started {
  Proc proc;
  platform::UniqueHandle thread;
  DWORD error = 0;  // why CreateProcessW failed, when it did
  void resume() const;
};
Started startWithEnvironment(const std::string& exe, const std::vector<std::string>& args,
                             const std::vector<std::string>& environment, const std::string& cwd,
                             bool suspended = false);

// The test's own environment, entry by entry.
std::vector<std::string> ownEnvironment();

// What the stand-in wrote with "record": key=value lines, keys may repeat.
using Record = std::multimap<std::string, std::string>;
Record waitRecord(const std::string& script, Ms timeout = 60s);
std::string recorded(const Record& r, const std::string& key);
std::vector<std::string> recordedAll(const Record& r, const std::string& key);

// The start line of a primary started with `argument` (lower-cased by it).
std::string startLine(const std::string& argument = "");

// The name of an environment entry; an "=" in the first place belongs to it.
std::string entryName(const std::string& entry);
std::string asciiLowered(std::string s);

}  // namespace vorna::test
