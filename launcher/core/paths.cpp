#include "core/paths.h"

#include <vector>

namespace vorna {
namespace {

bool isSep(char c) { return c == '\\' || c == '/'; }

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of the volume prefix: "C:", "\\server\share", "\\?\C:" or "\\.\name".
// The separators inside it are turned into backslashes but never merged.
std::size_t volumeLength(std::string_view p) {
  if (p.size() >= 2 && isDriveLetter(p[0]) && p[1] == ':') return 2;
  if (p.size() >= 3 && isSep(p[0]) && isSep(p[1]) && !isSep(p[2])) {
    // \\?\ and \\.\ device prefixes, possibly followed by a drive ("\\?\C:").
    if ((p[2] == '?' || p[2] == '.') && p.size() >= 4 && isSep(p[3])) {
      std::size_t n = 4;
      if (p.size() >= n + 2 && isDriveLetter(p[n]) && p[n + 1] == ':') return n + 2;
      while (n < p.size() && !isSep(p[n])) ++n;
      return n;
    }
    // \\server\share
    std::size_t n = 2;
    while (n < p.size() && !isSep(p[n])) ++n;
    if (n == p.size()) return n;
    ++n;
    while (n < p.size() && !isSep(p[n])) ++n;
    return n;
  }
  return 0;
}

}  // namespace

std::string normalizePath(std::string_view path) {
  const std::size_t volLen = volumeLength(path);
  std::string volume(path.substr(0, volLen));
  for (char& c : volume)
    if (c == '/') c = '\\';
  std::string_view rest = path.substr(volLen);
  const bool rooted = !rest.empty() && isSep(rest.front());

  std::vector<std::string_view> elems;
  std::size_t leadingDotDots = 0;  // ".." of a relative path that cannot be removed
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && isSep(rest[i])) ++i;
    std::size_t start = i;
    while (i < rest.size() && !isSep(rest[i])) ++i;
    std::string_view e = rest.substr(start, i - start);
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      if (!elems.empty())
        elems.pop_back();
      else if (!rooted && volume.empty())
        ++leadingDotDots;
      continue;  // ".." at a root stays at the root
    }
    elems.push_back(e);
  }

  std::string out = volume;
  const bool uncVolume = volLen > 2 && volume.size() > 2 && volume[0] == '\\';
  // A device prefix ("\\?\") already ends in its separator.
  if ((rooted || (uncVolume && !elems.empty())) && (out.empty() || out.back() != '\\')) out += '\\';
  for (std::size_t k = 0; k < leadingDotDots; ++k) {
    out += "..";
    if (k + 1 < leadingDotDots || !elems.empty()) out += '\\';
  }
  for (std::size_t k = 0; k < elems.size(); ++k) {
    if (k) out += '\\';
    out += elems[k];
  }
  if (out.empty()) return ".";
  return out;
}

std::string joinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  bool first = true;
  for (std::string_view p : parts) {
    if (p.empty()) continue;
    if (!first) joined += '\\';
    joined += p;
    first = false;
  }
  if (joined.empty()) return "";
  return normalizePath(joined);
}

std::string parentPath(std::string_view path) {
  const std::size_t volLen = volumeLength(path);
  std::size_t cut = path.size();
  while (cut > volLen && !isSep(path[cut - 1])) --cut;
  if (cut == volLen) {
    // No separator after the volume: "C:file" lies in "C:", "file" in ".".
    return volLen ? normalizePath(path.substr(0, volLen)) : ".";
  }
  return normalizePath(path.substr(0, cut));
}

}  // namespace vorna
