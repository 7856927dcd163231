/*
 * Splits a PATH value at its semicolons and joins the program name to each absolute folder, in
 * PATH order. Nothing here checks that a returned path exists.
 */
#include "server/search_path.h"

#include "core/paths.h"

namespace vorna {
namespace {

bool isSep(char c) { return c == '\\' || c == '/'; }

bool isAbsolute(std::string_view dir) {
  const bool drive = dir.size() >= 3 && ((dir[0] >= 'A' && dir[0] <= 'Z') ||
                                         (dir[0] >= 'a' && dir[0] <= 'z')) &&
                     dir[1] == ':' && isSep(dir[2]);
  // "\\srv\bin" passes; "\bin" fails because its second character is no separator.
  const bool unc = dir.size() >= 3 && isSep(dir[0]) && isSep(dir[1]) && !isSep(dir[2]);
  return drive || unc;
}

std::string_view trimQuotes(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '"')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '"')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool isBareName(std::string_view program) {
  return !program.empty() && program.find_first_of("\\/:") == std::string_view::npos;
}

std::vector<std::string> pathCandidates(std::string_view name, std::string_view pathValue) {
  // A dot anywhere counts: "tool.v2" is tried only as given, while "tool" gives "tool" and then
  // "tool.exe" in each folder.
  const bool hasExtension = name.find('.') != std::string_view::npos;
  std::vector<std::string> out;
  while (!pathValue.empty()) {
    const std::size_t semi = pathValue.find(';');
    const std::string_view dir = trimQuotes(pathValue.substr(0, semi));
    // After the last entry semi is npos, and npos + 1 wraps to 0: without this test the same entry
    // would be read forever.
    pathValue = semi == std::string_view::npos ? std::string_view() : pathValue.substr(semi + 1);
    if (!isAbsolute(dir)) continue;
    out.push_back(joinPath({dir, name}));
    if (!hasExtension) out.push_back(joinPath({dir, std::string(name) + ".exe"}));
  }
  return out;
}

}  // namespace vorna
