#include "reliability_world.h"

#include <algorithm>

#include "platform/text.h"
#include "server/command_line.h"

namespace vorna::test {

using platform::toUtf8;
using platform::toWide;

void Started::resume() const { ResumeThread(thread.get()); }

Started startWithEnvironment(const std::string& exe, const std::vector<std::string>& args,
                             const std::vector<std::string>& environment, const std::string& cwd,
                             bool suspended) {
  std::wstring cmd = toWide(commandLine(exe, args));
  std::wstring block;
  for (const auto& e : environment) {
    block += toWide(e);
    block += L'\0';
  }
  block += L'\0';
  // An empty string ends the block, so with no entries two NULs are needed, not one.
  if (environment.empty()) block += L'\0';
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  Started s;
  const std::wstring wcwd = toWide(cwd);
  if (!createProcess(toWide(exe).c_str(), cmd.data(), FALSE,
                     CREATE_UNICODE_ENVIRONMENT | (suspended ? CREATE_SUSPENDED : 0), block.data(),
                     cwd.empty() ? nullptr : wcwd.c_str(), &si, &pi)) {
    s.error = GetLastError();
    return s;
  }
  s.proc.process.reset(pi.hProcess);
  s.proc.pid = pi.dwProcessId;
  s.thread.reset(pi.hThread);
  return s;
}

std::vector<std::string> ownEnvironment() {
  std::vector<std::string> out;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) out.push_back(toUtf8(p));
  FreeEnvironmentStringsW(block);
  return out;
}

Record waitRecord(const std::string& script, Ms timeout) {
  std::optional<std::string> text;
  waitUntil([&] { return (text = readFile(script + ".record")).has_value(); }, timeout);
  // The stand-in writes the record in one go; give a slow write its moment.
  if (text) {
    Sleep(200);
    text = readFile(script + ".record");
  }
  // After a timeout there is no text, so the caller gets an empty record rather than an error.
  Record r;
  for (const auto& line : splitLines(text.value_or(""))) {
    // Only the first "=" splits: "env=PORT=1" becomes key "env" with value "PORT=1". Lines without
    // one are dropped.
    const auto eq = line.find('=');
    if (eq != std::string::npos) r.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return r;
}

std::string recorded(const Record& r, const std::string& key) {
  const auto it = r.find(key);
  return it == r.end() ? std::string() : it->second;
}

std::vector<std::string> recordedAll(const Record& r, const std::string& key) {
  std::vector<std::string> out;
  const auto [a, b] = r.equal_range(key);
  for (auto it = a; it != b; ++it) out.push_back(it->second);
  return out;
}

std::string startLine(const std::string& argument) {
  return "launcher " + testVersion() + " started (" + argument + ")";
}

// Searching from index 1 turns "=C:=C:\Books" into "=C:"; if no "=" is found, the whole entry is
// the name.
std::string entryName(const std::string& entry) { return entry.substr(0, entry.find('=', 1)); }

std::string asciiLowered(std::string s) {
  // Bytes of non-ASCII UTF-8 characters lie outside A-Z, so "Ü" stays as it is.
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace vorna::test
