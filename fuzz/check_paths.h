#pragma once
// Normalized paths (of texts that name a path at all, see wellFormed): a second pass changes
// nothing; no "/", no "." element, no run of separators after a UNC or device prefix, no ".." after
// a normal element, no trailing separator except at a root; never longer than the input plus one.
// Joining and taking the parent give normalized paths too.
#include "check_support.h"
#include "core/paths.h"

namespace vorna::fuzz {

inline bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Roots keep their separator: "\", "C:\", and the root of a share or device
// ("\\server\share\", "\\?\C:\").
inline bool isRoot(std::string_view n) {
  if (n == "\\") return true;
  if (n.size() == 3 && n[1] == ':' && n[2] == '\\') return true;
  if (n.size() > 2 && n[0] == '\\' && n[1] == '\\') {
    std::size_t seps = 0;
    for (char c : n.substr(2)) seps += c == '\\';
    return n.find("\\\\", 2) == std::string_view::npos &&
           ((n[2] == '?' || n[2] == '.') ? seps <= 2 : seps == 2);
  }
  return false;
}

inline Finding checkNormalized(std::string_view input, const std::string& n, const char* what) {
  const auto show = [&](const std::string& rule) {
    return std::string(what) + ": " + rule + ": [" + escaped(input) + "] gives [" + escaped(n) +
           "]";
  };
  if (n.empty()) return show("empty");
  if (normalizePath(n) != n) return show("not stable, again [" + escaped(normalizePath(n)) + "]");
  if (n.find('/') != std::string::npos) return show("slash left");
  if (n.find("\\\\", 1) != std::string::npos) return show("separators not merged");
  if (n.size() > 1 && n.back() == '\\' && !isRoot(n)) return show("trailing separator");
  const bool unc = n.size() > 1 && n[0] == '\\' && n[1] == '\\';
  if (!unc) {
    bool named = false;
    for (const auto& e : splitAt(n, '\\')) {
      if (e == "." && n != ".") return show("\".\" element");
      if (e == ".." && named) return show("\"..\" after an element");
      if (!e.empty() && e != ".." && !(e.size() == 2 && e[1] == ':')) named = true;
    }
  }
  return std::nullopt;
}

// A colon stands only after a drive letter at the start ("C:\x", "\\?\C:\x");
// elsewhere it would name a stream, or nothing at all.
inline bool colonsOnlyAfterADrive(std::string_view p) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const std::size_t drive = (p.size() > 4 && isSeparator(p[0]) && isSeparator(p[1]) &&
                             (p[2] == '?' || p[2] == '.') && isSeparator(p[3]))
                                ? 4
                                : 0;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (p[i] == ':' && !(i == drive + 1 && letter(p[drive]))) return false;
  return true;
}

// A path that a Windows program can be given: colons as above, and when it
// begins with two separators, a share ("\\server\share") or a device
// ("\\?\C:", "\\.\pipe") with a name. Other texts name nothing, and only the
// weaker rules apply to them.
inline bool wellFormed(std::string_view p) {
  if (!colonsOnlyAfterADrive(p)) return false;
  if (p.size() < 2 || !isSeparator(p[0]) || !isSeparator(p[1])) return true;
  std::vector<std::string> parts;
  for (std::string part : splitAt(p.substr(2), '\\'))
    for (const auto& q : splitAt(part, '/')) parts.push_back(q);
  if (parts.size() < 2 || parts[0].empty() || parts[1].empty()) return false;
  if (parts[0] == "?" || parts[0] == ".") return parts[1] != "." && parts[1] != "..";
  return parts[0] != "." && parts[0] != ".." && parts[1] != "." && parts[1] != "..";
}

inline Finding checkPaths(std::string_view input) {
  const Steered in = steered(input);
  const std::uint8_t steer = in.steer;
  const std::string_view path = in.data;
  const std::string n = normalizePath(path);
  if (n.size() > path.size() + 1)
    return "normalizePath longer than its input plus one: [" + escaped(path) + "] gives [" +
           escaped(n) + "]";
  if (!wellFormed(path)) {
    if (n.empty() || n.find('/') != std::string::npos)
      return "normalizePath: [" + escaped(path) + "] gives [" + escaped(n) + "]";
    return std::nullopt;
  }
  if (Finding f = checkNormalized(path, n, "normalizePath")) return f;
  if (Finding f = checkNormalized(path, parentPath(path), "parentPath")) return f;
  // Joining at any cut is normalizing the two parts with one "\" between.
  const std::size_t cut = path.empty() ? 0 : steer % (path.size() + 1);
  const std::string_view a = path.substr(0, cut), b = path.substr(cut);
  if (!a.empty() && !b.empty()) {
    const std::string joined = joinPath({a, b});
    const std::string want = normalizePath(std::string(a) + "\\" + std::string(b));
    if (joined != want)
      return "joinPath([" + escaped(a) + "], [" + escaped(b) + "]) gives [" + escaped(joined) +
             "], not [" + escaped(want) + "]";
  }
  return std::nullopt;
}

}  // namespace vorna::fuzz
