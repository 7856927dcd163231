#include "server/environment.h"

#include <algorithm>
#include <map>

#include "platform/unicode.h"

namespace vorna {

std::string_view envName(std::string_view entry) {
  const std::size_t eq = entry.find('=', 1);
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

std::vector<std::string> prepareEnvironment(std::vector<std::string> entries,
                                            std::string_view systemRoot) {
  // Keyed by the lower-cased name, so the map's order is the block's order
  // and a later entry of the same name replaces an earlier one.
  std::map<std::string, std::string> byName;
  for (auto& e : entries) {
    if (e.empty()) continue;
    byName[asciiLower(envName(e))] = std::move(e);
  }
  byName.try_emplace("systemroot", "SYSTEMROOT=" + std::string(systemRoot));
  std::vector<std::string> out;
  out.reserve(byName.size());
  for (auto& [name, entry] : byName) out.push_back(std::move(entry));
  return out;
}

std::u16string environmentBlock(const std::vector<std::string>& entries) {
  std::u16string block;
  for (const auto& e : entries) {
    block += utf8To16(e);
    block += u'\0';
  }
  block += u'\0';
  if (entries.empty()) block += u'\0';  // an empty block is still two NULs long
  return block;
}

std::vector<std::string> serverEnvironment(const std::vector<std::string>& own,
                                           std::string_view port, std::string_view dataDir,
                                           std::string_view version) {
  static constexpr std::string_view kReplaced[] = {"PORT", "HOST", "DATA_DIR", "NODE_OPTIONS"};
  std::vector<std::string> out;
  out.reserve(own.size() + 4);
  for (const auto& e : own) {
    // Left out when the entry begins with "NAME=" for one of the four names.
    const std::string name = asciiUpper(envName(e));
    if (name.size() < e.size() &&
        std::find(std::begin(kReplaced), std::end(kReplaced), name) != std::end(kReplaced))
      continue;
    out.push_back(e);
  }
  out.push_back("PORT=" + std::string(port));
  out.push_back("HOST=127.0.0.1");
  out.push_back("DATA_DIR=" + std::string(dataDir));
  out.push_back("VORNA_LAUNCHER=" + std::string(version));
  return out;
}

}  // namespace vorna
