#pragma once
// A child's environment: the prepared entries have unique names without
// regard to case, the last entry of each name, a SYSTEMROOT, lower-cased
// names in byte order and nothing else lost; the block holds exactly them
// and ends in two NULs. The server's environment holds this launcher's four
// entries and no NODE_OPTIONS.
#include <map>
#include <set>

#include "check_support.h"
#include "platform/unicode.h"
#include "server/environment.h"

namespace vorna::fuzz {

inline std::string lowerName(std::string_view entry) { return asciiLower(envName(entry)); }

// The rules of preparation, checked on entries with the given SYSTEMROOT value.
inline Finding checkPrepared(const std::vector<std::string>& entries, std::string_view systemRoot) {
  const std::vector<std::string> out = prepareEnvironment(entries, systemRoot);
  std::map<std::string, std::string> last;  // lower-cased name -> last entry
  for (const auto& e : entries)
    if (!e.empty()) last[lowerName(e)] = e;
  const bool rootGiven = last.count("systemroot") > 0;

  if (out.size() != last.size() + (rootGiven ? 0 : 1))
    return "prepared " + std::to_string(out.size()) + " entries from " +
           std::to_string(last.size()) + " names";
  std::string previous;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::string name = lowerName(out[i]);
    if (i > 0 && !(previous < name))
      return "not sorted or not unique: [" + escaped(previous) + "] then [" + escaped(name) + "]";
    previous = name;
    const auto it = last.find(name);
    const std::string want =
        it != last.end() ? it->second : "SYSTEMROOT=" + std::string(systemRoot);
    if (out[i] != want) return "entry [" + escaped(out[i]) + "] instead of [" + escaped(want) + "]";
  }

  const std::u16string block = environmentBlock(out);
  if (block.size() < 2 || block[block.size() - 1] != u'\0' || block[block.size() - 2] != u'\0')
    return "block does not end in two NULs";
  std::size_t pos = 0, n = 0;
  for (; pos < block.size() && block[pos] != u'\0'; ++n) {
    const std::size_t end = block.find(u'\0', pos);
    if (n >= out.size() || block.substr(pos, end - pos) != utf8To16(out[n]))
      return "block entry " + std::to_string(n) + " differs";
    pos = end + 1;
  }
  if (n != out.size()) return "block ends after " + std::to_string(n) + " entries";
  return std::nullopt;
}

inline Finding checkEnvironment(std::string_view input) {
  // The data: the launcher's SYSTEMROOT value, then its entries, NUL apart
  // (a block cannot hold a NUL inside an entry).
  std::vector<std::string> parts = splitAt(steered(input).data, '\0');
  const std::string systemRoot = parts.front();
  const std::vector<std::string> own(parts.begin() + 1, parts.end());
  if (Finding f = checkPrepared(own, systemRoot)) return f;

  const std::vector<std::string> server =
      serverEnvironment(own, "3000", "C:\\Books\\data", "10.98");
  if (Finding f = checkPrepared(server, systemRoot)) return "server: " + *f;
  std::map<std::string, std::string> byName;
  for (const auto& e : prepareEnvironment(server, systemRoot)) byName[lowerName(e)] = e;
  const std::pair<const char*, const char*> ours[] = {{"port", "PORT=3000"},
                                                      {"host", "HOST=127.0.0.1"},
                                                      {"data_dir", "DATA_DIR=C:\\Books\\data"},
                                                      {"vorna_launcher", "VORNA_LAUNCHER=10.98"}};
  for (const auto& [name, entry] : ours)
    if (byName[name] != entry) return "server entry [" + escaped(byName[name]) + "] for " + entry;
  const auto opts = byName.find("node_options");
  if (opts != byName.end() && opts->second.find('=') != std::string::npos)
    return "server keeps [" + escaped(opts->second) + "]";
  std::map<std::string, std::string> last;
  for (const auto& e : own)
    if (!e.empty()) last[lowerName(e)] = e;
  static const std::set<std::string> kReplaced = {"port", "host", "data_dir", "node_options",
                                                  "vorna_launcher"};
  for (const auto& [name, entry] : last)
    if (!kReplaced.count(name) && byName[name] != entry)
      return "server lost [" + escaped(entry) + "]";
  return std::nullopt;
}

}  // namespace vorna::fuzz
