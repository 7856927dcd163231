#pragma once
// Helpers for the server supervisor's tests: reading what the server stand-in
// recorded, and asking a running launcher for its server.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "harness/harness.h"

namespace vorna::test {

// What the stand-in wrote with "record": key=value lines; a key may repeat
// (env, handle).
struct Record {
  std::multimap<std::string, std::string> values;

  std::string get(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  }
  std::vector<std::string> all(const std::string& key) const {
    std::vector<std::string> out;
    auto [a, b] = values.equal_range(key);
    for (auto it = a; it != b; ++it) out.push_back(it->second);
    return out;
  }
  bool empty() const { return values.empty(); }
};

inline Record parseRecord(const std::string& text) {
  Record r;
  for (const auto& line : splitLines(text)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    r.values.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return r;
}

// Waits for <script>.record and reads it.
inline Record waitRecord(const std::string& script, Ms timeout = 30s) {
  std::optional<std::string> text;
  waitUntil([&] { return (text = readFile(script + ".record")).has_value(); }, timeout);
  return text ? parseRecord(*text) : Record{};
}

inline std::string lowerAscii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The name of an environment entry ("=C:" for "=C:=C:\x").
inline std::string entryName(const std::string& entry) {
  return entry.substr(0, entry.find('=', 1));
}

// Process ids from the launcher's "server started pid %d" lines.
inline std::vector<DWORD> startedPids(const Install& inst) {
  std::vector<DWORD> pids;
  const std::string prefix = "server started pid ";
  for (const auto& m : inst.logMessages())
    if (m.rfind(prefix, 0) == 0) pids.push_back(static_cast<DWORD>(std::stoul(m.substr(prefix.size()))));
  return pids;
}

// Starts the primary launcher in the background mode (no window at start) and
// waits until it has claimed its place; the server is not asked for yet
// unless its startup task does so.
inline void waitPrimary(const Install& inst) {
  EXPECT_TRUE(inst.waitLog("launcher " + testVersion() + " started (--background)", 15s))
      << "the primary did not log its start";
  EXPECT_TRUE(waitUntil([] { return mutexExists(launcherObjName("running")); }, 5s));
}

inline Proc startPrimary(const Install& inst, const EnvChanges& env = {}) {
  Proc p = inst.launch({"--background"}, env);
  EXPECT_TRUE(p) << "launcher did not start";
  waitPrimary(inst);
  return p;
}

// A second launcher without switch: the primary's signal watcher answers with
// ensureServer (and then the program window).
inline void askForServer(const Install& inst) {
  auto code = runToEnd(inst.exe(), {}, {}, 15s);
  EXPECT_EQ(code, std::optional<DWORD>(0)) << "the secondary launcher did not end with 0";
}

// An opened process handle, so a pid stays meaningful while the test waits.
inline platform::UniqueHandle openForWait(DWORD pid) {
  return platform::UniqueHandle(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
}

inline bool ended(const platform::UniqueHandle& h, Ms timeout) {
  return h && WaitForSingleObject(h.get(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

}  // namespace vorna::test
